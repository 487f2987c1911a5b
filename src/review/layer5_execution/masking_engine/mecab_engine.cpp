#include "review/layer5_execution/masking_engine/mecab_engine.h"

#include <QDir>
#include <QFileInfo>

#include "util/errors.h"

#ifdef VARROW_HAVE_MECAB
#include <mecab.h>
#endif

namespace varrow::review {

#ifdef VARROW_HAVE_MECAB

namespace {

struct Token {
    int start = 0;  // code points
    int end = 0;
    QString kind;  // "人名", "組織" or empty
};

class MecabEngine : public NlpEngine {
  public:
    explicit MecabEngine(MeCab::Model* model) : model_(model) {}
    ~MecabEngine() override { delete model_; }

    // Tokens with code point offsets. Never puts text into an error.
    template <class F>
    void tokens(const CodeText& text, F&& each) const {
        const QByteArray utf8 = text.str().toUtf8();
        // Byte offset -> code point offset, built once per text.
        std::vector<int> cp_of_byte(static_cast<size_t>(utf8.size()) + 1, 0);
        int cp = 0;
        for (int i = 0; i < utf8.size(); ++i) {
            if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && i > 0) ++cp;
            cp_of_byte[i] = cp;
        }
        cp_of_byte[utf8.size()] = text.size();
        std::unique_ptr<MeCab::Tagger> tagger(model_->createTagger());
        std::unique_ptr<MeCab::Lattice> lattice(model_->createLattice());
        if (!tagger || !lattice) throw util::Error(QStringLiteral("MeCab could not start a parse"));
        lattice->set_sentence(utf8.constData(), static_cast<size_t>(utf8.size()));
        if (!tagger->parse(lattice.get())) throw util::Error(QStringLiteral("MeCab parse failed"));
        for (const MeCab::Node* node = lattice->bos_node(); node; node = node->next) {
            if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
            const long offset = node->surface - utf8.constData();
            if (offset < 0 || offset + node->length > utf8.size()) continue;
            each(cp_of_byte[offset], cp_of_byte[offset + node->length], node->feature);
        }
    }

    std::vector<RecognizerResult> entities(const CodeText& text) const override {
        std::vector<RecognizerResult> out;
        bool last_person = false;
        tokens(text, [&](int start, int end, const char* feature) {
            // IPAdic features: 品詞,細分類1,細分類2,細分類3,...
            const QList<QByteArray> f = QByteArray(feature).split(',');
            const QString sub2 = f.size() > 2 ? QString::fromUtf8(f[2]) : QString();
            const bool proper = f.size() > 1 && QString::fromUtf8(f[1]) == u"固有名詞";
            if (proper && sub2 == u"人名") {
                // Surname and given name next to each other, blanks between, are one person.
                if (last_person) {
                    bool blanks_only = true;
                    for (int i = out.back().end; i < start && blanks_only; ++i) {
                        const char32_t c = text.at(i);
                        blanks_only = c == U' ' || c == U'\t' || c == U'\u3000';
                    }
                    if (blanks_only) {
                        out.back().end = end;
                        return;
                    }
                }
                out.push_back(RecognizerResult{start, end, QStringLiteral("PERSON"),
                                               kMecabPersonScore, QStringLiteral("MeCab")});
                last_person = true;
                return;
            }
            last_person = false;
            if (proper && sub2 == u"組織")
                out.push_back(RecognizerResult{start, end, QStringLiteral("COMPANY"),
                                               kMecabCompanyScore, QStringLiteral("MeCab")});
        });
        return out;
    }

    long long count(const CodeText& text) const {
        long long n = 0;
        tokens(text, [&](int, int, const char*) { ++n; });
        return n;
    }

  private:
    MeCab::Model* model_;
};

}  // namespace

bool mecab_available() { return true; }

std::shared_ptr<NlpEngine> open_mecab_engine(const QString& dicdir) {
    const QDir dir(dicdir);
    if (dicdir.isEmpty() || !dir.exists())
        throw util::Error(QStringLiteral("dictionary folder %1 does not exist").arg(dicdir));
    for (const char* name : {"dicrc", "sys.dic"}) {
        if (!QFileInfo(dir.filePath(QString::fromLatin1(name))).isFile())
            throw util::Error(QStringLiteral("%1 not found in %2")
                                  .arg(QString::fromLatin1(name), QDir::toNativeSeparators(dicdir)));
    }
    // The dictionary's own dicrc serves as the resource file, so no system-wide mecabrc is needed.
    const QByteArray d = QDir::toNativeSeparators(dir.absolutePath()).toLocal8Bit();
    const QByteArray rc = QDir::toNativeSeparators(dir.absoluteFilePath(QStringLiteral("dicrc")))
                              .toLocal8Bit();
    const char* argv[] = {"mecab", "-r", rc.constData(), "-d", d.constData()};
    MeCab::Model* model = MeCab::createModel(5, const_cast<char**>(argv));
    if (!model)
        throw util::Error(QStringLiteral("MeCab could not open %1: %2")
                              .arg(QDir::toNativeSeparators(dicdir),
                                   QString::fromLocal8Bit(MeCab::getLastError())));
    const MeCab::DictionaryInfo* info = model->dictionary_info();
    const QString charset = info && info->charset ? QString::fromLatin1(info->charset).toLower()
                                                  : QString();
    if (charset != u"utf-8" && charset != u"utf8") {
        delete model;
        throw util::Error(QStringLiteral("dictionary %1 is not UTF-8 (%2)")
                              .arg(QDir::toNativeSeparators(dicdir), charset));
    }
    return std::make_shared<MecabEngine>(model);
}

long long mecab_parse_only(const NlpEngine& engine, const QString& text) {
    const auto* m = dynamic_cast<const MecabEngine*>(&engine);
    if (!m) throw util::Error(QStringLiteral("not a MeCab engine"));
    return m->count(CodeText(text));
}

#else

bool mecab_available() { return false; }

std::shared_ptr<NlpEngine> open_mecab_engine(const QString&) {
    throw util::Error(QStringLiteral("this build has no named-entity engine (MeCab)"));
}

long long mecab_parse_only(const NlpEngine&, const QString&) {
    throw util::Error(QStringLiteral("this build has no named-entity engine (MeCab)"));
}

#endif

}  // namespace varrow::review
