// Reading the paragraphs of a generated 200-page .docx against a bare inflate of its
// word/document.xml plus one XML parse of those bytes, measured in the same run.
#include <zip.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <pugixml.hpp>
#include <vector>

#include "bench_timing.h"
#include "util/docx/docx_builder.h"
#include "util/docx/docx_reader.h"

using namespace varrow::util::docx;

namespace {

// About 40 lines of text a page.
constexpr int PAGES = 200;
// The heading counts as one of the 40, so each page has 39 body paragraphs and the whole document
// 200 * 40 = 8000, the figure main prints.
constexpr int PARAGRAPHS_PER_PAGE = 40;

QString make_document(const QString& dir) {
    DocxBuilder b;
    for (int page = 0; page < PAGES; ++page) {
        b.add_paragraph(QStringLiteral("第%1条（目的）").arg(page + 1), QStringLiteral("Heading 2"));
        // Starts at 1 because the heading is already the page's first paragraph. Each body
        // paragraph is split into two runs, and the second changes its format when i is a multiple
        // of 3, so its text is spread over differently formatted pieces.
        for (int i = 1; i < PARAGRAPHS_PER_PAGE; ++i)
            b.add_paragraph()
                .add_run(QStringLiteral("%1. 乙は、甲の事前の書面による承諾なく、本契約上の地位を第三者に譲渡し、")
                             .arg(i))
                .add_run(QStringLiteral("又は本契約に基づく権利義務の全部若しくは一部を承継させてはならない。"),
                         RunFormat{i % 3 == 0, false, 10.5, std::nullopt});
    }
    const QString path = QDir(dir).filePath(QStringLiteral("bench.docx"));
    b.save(path);
    return path;
}

// Unpacks the one entry in 64 KiB chunks into memory. zip_fread gives 0 at the end of the entry
// and -1 on an error, and both end the loop.
QByteArray bare_inflate(const QString& path) {
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &err);
    zip_file_t* f = zip_fopen(z, "word/document.xml", 0);
    QByteArray out;
    char chunk[1 << 16];
    zip_int64_t n;
    while ((n = zip_fread(f, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<qsizetype>(n));
    zip_fclose(f);
    // Closes the archive without writing anything back; it was opened read-only, so there is
    // nothing to save.
    zip_discard(z);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = make_document(dir.path());
    const QByteArray xml = bare_inflate(path);
    // Both sides add to this and it is printed at the end, so the results of the timed work are
    // used and that work cannot be dropped as dead code.
    size_t sink = 0;
    const int runs = 41;

    // By turns, so that a change of load on a shared machine hits both sides alike.
    const std::vector<double> ms = medians_by_turns_ms(
        runs, {[&] {
                   // Unpacked again in every run so that the inflate is part of the baseline; the
                   // copy held in xml only supplies the byte count printed below.
                   QByteArray bytes = bare_inflate(path);
                   pugi::xml_document doc;
                   // The whitespace flag keeps a text node of blanks alone when it is the only
                   // child of its element, as in a run holding a single space; pugixml's default
                   // would drop it.
                   doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                   pugi::parse_default | pugi::parse_ws_pcdata_single);
                   sink += doc.first_child() ? 1 : 0;
               },
               [&] { sink += static_cast<size_t>(DocxReader::read_paragraphs(path).size()); }});
    const double baseline = ms[0];
    const double reader = ms[1];
    std::printf("document.xml %lld bytes, %d paragraphs, %d runs each (sink %zu)\n",
                static_cast<long long>(xml.size()), PAGES * PARAGRAPHS_PER_PAGE, runs, sink);
    std::printf("baseline inflate+parse  %8.2f ms\n", baseline);
    std::printf("DocxReader paragraphs   %8.2f ms\n", reader);
    std::printf("ratio read_paragraphs / (inflate + parse)  %6.2f  (target <= 2)\n", reader / baseline);
    return 0;
}
