#include "review/layer5_execution/masking_engine/mecab_engine.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "review/layer5_execution/masking_engine/fast_regex.h"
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
    // Given: a given name; Name: any other person name; Kanji: ideographs that are no proper noun.
    enum Kind { Surname, Given, Name, Organisation, Proper, Kanji, Other } kind = Other;
};

bool ideographs_only(const CodeText& text, int start, int end) {
    for (int i = start; i < end; ++i)
        if (!is_name_kanji(text.at(i))) return false;
    return end > start;
}

// The script of a character as the dictionary groups unknown words by it.
int script_of(char32_t c) {
    if (is_name_kanji(c)) return 1;
    if (c >= 0x3041 && c <= 0x309F) return 2;
    if (c >= 0x30A1 && c <= 0x30FF) return 3;
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xFF21 && c <= 0xFF5A))
        return 4;
    if ((c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19)) return 5;
    return 0;
}

// MeCab reads an unknown word of one script to the end of its run from every character of the
// run, so a long run costs the square of its length. Runs longer than this are parsed in pieces;
// no name is this long.
constexpr int kMaxRun = 128;

// Where the text is parted for the parse: after every kMaxRun characters of one run.
std::vector<int> parse_cuts(const CodeText& text) {
    std::vector<int> cuts;
    int run = 0;
    int script = -1;
    for (int i = 0; i < text.size(); ++i) {
        const int s = script_of(text.at(i));
        if (s != script) {
            script = s;
            run = 0;
        }
        if (++run > kMaxRun) {
            cuts.push_back(i);
            run = 1;
        }
    }
    return cuts;
}

class MecabEngine : public NlpEngine {
  public:
    explicit MecabEngine(MeCab::Model* model) : model_(model) {}
    ~MecabEngine() override { delete model_; }

    // Tokens with code point offsets. Never puts text into an error.
    template <class F>
    void tokens(const CodeText& text, F&& each) const {
        const QByteArray utf8 = text.str().toUtf8();
        // Byte offset -> code point offset and back, built once per text.
        std::vector<int> cp_of_byte(static_cast<size_t>(utf8.size()) + 1, 0);
        std::vector<int> byte_of_cp;
        byte_of_cp.reserve(static_cast<size_t>(text.size()) + 1);
        int cp = 0;
        for (int i = 0; i < utf8.size(); ++i) {
            if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
                if (i > 0) ++cp;
                byte_of_cp.push_back(i);
            }
            cp_of_byte[i] = cp;
        }
        cp_of_byte[utf8.size()] = text.size();
        byte_of_cp.resize(static_cast<size_t>(text.size()) + 1, static_cast<int>(utf8.size()));
        std::unique_ptr<MeCab::Tagger> tagger(model_->createTagger());
        std::unique_ptr<MeCab::Lattice> lattice(model_->createLattice());
        if (!tagger || !lattice) throw util::Error(QStringLiteral("MeCab could not start a parse"));
        std::vector<int> cuts = parse_cuts(text);
        cuts.push_back(text.size());
        int from = 0;
        for (const int to : cuts) {
            const int b0 = byte_of_cp[from];
            const int b1 = byte_of_cp[to];
            from = to;
            if (b1 <= b0) continue;
            const char* piece = utf8.constData() + b0;
            lattice->set_sentence(piece, static_cast<size_t>(b1 - b0));
            if (!tagger->parse(lattice.get())) throw util::Error(QStringLiteral("MeCab parse failed"));
            for (const MeCab::Node* node = lattice->bos_node(); node; node = node->next) {
                if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
                const long offset = node->surface - utf8.constData();
                if (offset < b0 || offset + node->length > b1) continue;
                each(cp_of_byte[offset], cp_of_byte[offset + node->length], node->feature);
            }
        }
    }

    std::vector<RecognizerResult> entities(const CodeText& text) const override {
        std::vector<Token> toks;
        tokens(text, [&](int start, int end, const char* feature) {
            // IPAdic features: 品詞,細分類1,細分類2,細分類3,...
            const QList<QByteArray> f = QByteArray(feature).split(',');
            const QByteArray sub1 = f.value(1);
            // The ideographic space comes as a token of its own; the text between tokens is
            // looked at instead.
            if (sub1 == "空白") return;
            Token::Kind kind = Token::Other;
            if (sub1 == "固有名詞") {
                const QByteArray sub2 = f.value(2);
                if (sub2 == "人名") {
                    const QByteArray sub3 = f.value(3);
                    kind = sub3 == "姓"   ? Token::Surname
                           : sub3 == "名" ? Token::Given
                                          : Token::Name;
                } else
                    kind = sub2 == "組織" ? Token::Organisation : Token::Proper;
            } else if (ideographs_only(text, start, end)) {
                kind = Token::Kanji;
            }
            toks.push_back(Token{start, end, kind});
        });

        // Blanks join the parts of a name; a tab parts the cells of a table.
        auto blanks_between = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const char32_t c = text.at(i);
                if (c != U' ' && c != U'\u3000') return false;
            }
            return true;
        };
        auto is_name = [](const Token& t) {
            return t.kind == Token::Name || t.kind == Token::Given || t.kind == Token::Surname;
        };
        auto joined_to_name = [&](size_t i) {
            return i + 1 < toks.size() && is_name(toks[i + 1]) &&
                   blanks_between(toks[i].end, toks[i + 1].start);
        };

        // A given name found alone: the surname of one to three kanji written right before it,
        // with or without a blank, belongs to it (a rare surname the dictionary reads as other
        // words). Only tokens after `taken` (the end of the last finding) are looked at.
        // A title written before the given name ("会長正之") is no surname.
        static const QSet<QString> titles(name_titles().begin(), name_titles().end());
        auto surname_start = [&](size_t i, int after) {
            int start = toks[i].start;
            int kanji = 0;
            for (size_t k = i; k-- > 0;) {
                const Token& t = toks[k];
                const bool adjacent =
                    k + 1 == i ? blanks_between(t.end, toks[i].start) : t.end == toks[k + 1].start;
                const bool kanji_word = t.kind == Token::Kanji || t.kind == Token::Proper;
                if (!adjacent || t.start < after || !kanji_word ||
                    !ideographs_only(text, t.start, t.end) || kanji + t.end - t.start > 3 ||
                    titles.contains(text.mid(t.start, t.end)))
                    break;
                kanji += t.end - t.start;
                start = t.start;
            }
            return start;
        };

        std::vector<RecognizerResult> out;
        int taken = 0;
        for (size_t i = 0; i < toks.size(); ++i) {
            int start = toks[i].start;
            if (toks[i].kind == Token::Given) start = surname_start(i, taken);
            if (!is_name(toks[i])) {
                const bool place_or_org =
                    toks[i].kind == Token::Proper || toks[i].kind == Token::Organisation;
                // A surname that the dictionary reads as a place or an organisation, right before
                // a name ("岡田　修"), belongs to the person.
                if (!place_or_org || !joined_to_name(i)) {
                    // The dictionary's organisations in Latin letters are abbreviations such as
                    // "TEL"; a company written so comes with its legal form, which the patterns
                    // take.
                    if (toks[i].kind == Token::Organisation &&
                        !std::all_of(text.view(toks[i].start, toks[i].end).begin(),
                                     text.view(toks[i].start, toks[i].end).end(),
                                     [](QChar c) { return c.unicode() < 0x80; })) {
                        out.push_back(
                            RecognizerResult{start, toks[i].end, QStringLiteral("COMPANY"),
                                             kMecabCompanyScore, QStringLiteral("MeCab")});
                        taken = toks[i].end;
                    }
                    continue;
                }
                ++i;
            }
            // Surname and given name next to each other, blanks between, are one person.
            while (joined_to_name(i)) ++i;
            int end = toks[i].end;
            // A given name the dictionary does not know, after a surname and a blank
            // ("中村　健一"): the kanji up to the next other character, three at most.
            if (toks[i].kind == Token::Surname && i + 1 < toks.size() &&
                toks[i + 1].kind == Token::Kanji && toks[i + 1].start > end &&
                blanks_between(end, toks[i + 1].start)) {
                size_t k = i + 1;
                while (k + 1 < toks.size() && toks[k + 1].kind == Token::Kanji &&
                       toks[k + 1].start == toks[k].end)
                    ++k;
                if (toks[k].end - toks[i + 1].start <= 3) {
                    end = toks[k].end;
                    i = k;
                }
            }
            out.push_back(RecognizerResult{start, end, QStringLiteral("PERSON"), kMecabPersonScore,
                                           QStringLiteral("MeCab")});
            taken = end;
        }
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
