// The command-line options the README lists are the ones the program's --help prints, both ways.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include "support/qt_print.h"

namespace {

// The options named in a text: "-h" and every "--name", in their order, each once.
QStringList options_in(const QString& text) {
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--[a-z][a-z-]*|-[a-z])\\b"));
    QStringList out;
    for (auto it = option.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!out.contains(name)) out << name;
    }
    return out;
}

// The README's section of that heading, up to the next heading of its level.
QString readme_section(const QString& heading) {
    QFile f(QStringLiteral(VARROW_SOURCE_DATA_DIR "/../README.md"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n## ") + heading + QLatin1Char('\n'));
    if (start < 0) return {};
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
    return text.mid(start, end < 0 ? -1 : end - start);
}

TEST(ReadmeOptions, ReadmeAndHelpNameTheSameOptions) {
    QProcess p;
    p.start(QStringLiteral(VARROW_BINARY), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    // The options column of the help, before each description.
    QString help_options;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("  "))) help_options += line.section(QStringLiteral("  "), 1, 1) + u'\n';
    const QStringList in_help = options_in(help_options);
    ASSERT_TRUE(in_help.contains(QStringLiteral("--capture-mode"))) << help_options;

    const QString section = readme_section(QStringLiteral("Command-line options"));
    ASSERT_FALSE(section.isEmpty()) << "README has no section \"Command-line options\"";
    const QStringList in_readme = options_in(section);
    for (const QString& o : in_readme) EXPECT_TRUE(in_help.contains(o)) << "only in the README: " << o;
    for (const QString& o : in_help) EXPECT_TRUE(in_readme.contains(o)) << "missing from the README: " << o;
}

TEST(ReadmeOptions, OptionsAreFoundAsWholeNames) {
    EXPECT_EQ(options_in(QStringLiteral("`-h`, `--help`, `--manual-shot <ROUTE>`, `--help` again, a-b, x--y")),
              (QStringList{"-h", "--help", "--manual-shot"}));
}

}  // namespace
