// The page in every language: in each of its states no English text is
// drawn where the language has a translation, and nothing is cut at the
// minimum size; Russian's plural forms as the list's title shows them.
#include "amount.h"
#include "error.h"
#include "harness.h"
#include "language_guard.h"
#include "translate.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <libintl.h>
#include <regex>

using namespace velmo;
using namespace velmo::testing;

namespace {

// One entry of the translations' template.
struct Message {
    std::string context, singular, plural;
};

// The body of a quoted .po string: "a\"b\n" gives a"b and a line break.
std::string unquoted(const std::string& line) {
    std::string out;
    const size_t open = line.find('"'), close = line.rfind('"');
    for (size_t i = open + 1; i < close; ++i) {
        if (line[i] != '\\' || i + 1 >= close) {
            out += line[i];
            continue;
        }
        const char c = line[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

std::vector<Message> templateMessages() {
    std::ifstream in(VELMO_POT);
    if (!in)
        throw std::runtime_error("can't read " VELMO_POT);
    std::vector<Message> out;
    Message m;
    std::string* field = nullptr;
    auto finish = [&] {
        if (!m.singular.empty())
            out.push_back(m);  // the header's msgid is empty
        m = {};
    };
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("msgctxt ")) {
            finish();
            field = &m.context;
        } else if (line.starts_with("msgid ")) {
            if (field != &m.context)
                finish();
            field = &m.singular;
        } else if (line.starts_with("msgid_plural ")) {
            field = &m.plural;
        } else if (line.starts_with("msgstr")) {
            field = nullptr;
            continue;
        } else if (!line.starts_with("\"")) {
            continue;
        }
        if (field)
            *field += unquoted(line);
    }
    finish();
    return out;
}

// An English text as a pattern: each placeholder (%s, %d, %1$s, …) stands for any text.
std::regex patternOf(const std::string& english) {
    static const std::regex placeholder(R"(%(\d+\$)?[sd])");
    static const std::regex special(R"([.^$|()\[\]{}*+?\\/])");
    std::string pattern;
    std::sregex_iterator it(english.begin(), english.end(), placeholder), end;
    size_t at = 0;
    for (; it != end; ++it) {
        pattern += std::regex_replace(english.substr(at, it->position() - at), special, "\\$&");
        pattern += "[\\s\\S]*";
        at = it->position() + it->length();
    }
    pattern += std::regex_replace(english.substr(at), special, "\\$&");
    return std::regex(std::regex_replace(pattern, std::regex("%%"), "%"));
}

struct English {
    std::string text;
    std::regex pattern;
};

// The template's English texts that the language set up translates otherwise
// (a text it keeps as it is, such as "%s MB", may be drawn as it is).
std::vector<English> translatedAway() {
    std::vector<English> out;
    for (const Message& m : templateMessages()) {
        std::vector<std::pair<std::string, std::string>> forms;  // English and the language's
        if (!m.plural.empty()) {
            forms.push_back({m.singular, dngettext(textDomain, m.singular.c_str(), m.plural.c_str(), 1)});
            forms.push_back({m.plural, dngettext(textDomain, m.singular.c_str(), m.plural.c_str(), 5)});
        } else if (!m.context.empty()) {
            forms.push_back({m.singular, trc(m.context.c_str(), m.singular.c_str())});
        } else {
            forms.push_back({m.singular, tr(m.singular.c_str())});
        }
        for (const auto& [english, translated] : forms) {
            // Placeholders alone would match any text.
            const bool words = std::regex_search(std::regex_replace(english, std::regex(R"(%(\d+\$)?[sd])"), ""),
                                                 std::regex("[A-Za-z]{2}"));
            if (translated != english && words)
                out.push_back({english, patternOf(english)});
        }
    }
    return out;
}

// The drawn texts and labels that are English messages: a whole text, or one
// of the parts of a message that carries its cause after ": ".
std::vector<std::string> englishDrawn(const Harness& h, const std::vector<English>& english) {
    std::vector<std::string> found;
    for (const Drawn& d : h.drawn()) {
        std::vector<std::string> parts{d.text};
        for (size_t at = 0, colon; (colon = d.text.find(": ", at)) != std::string::npos; at = colon + 2)
            parts.push_back(d.text.substr(at, colon - at));
        if (d.text.find(": ") != std::string::npos)
            parts.push_back(d.text.substr(d.text.rfind(": ") + 2));
        auto isEnglish = [&parts](const English& e) {
            return std::any_of(parts.begin(), parts.end(),
                               [&e](const std::string& p) { return std::regex_match(p, e.pattern); });
        };
        auto e = std::find_if(english.begin(), english.end(), isEnglish);
        if (e != english.end())
            found.push_back("\"" + d.text + "\" is \"" + e->text + "\"");
    }
    return found;
}

// The newest release of n + 1 changes; installed(ui, k) puts its change k in the folder.
std::shared_ptr<const Release> releaseOf(size_t n) {
    auto r = std::make_shared<Release>();
    for (size_t i = 0; i <= n; ++i) {
        const std::string id = std::string(7, "abcdef"[i % 6]) + std::to_string(100 + i);
        r->Changes.push_back({id, "2025-03-19T10:00:00Z", "Bag frame sorts by item level (" + std::to_string(i) + ")"});
    }
    r->Commit = r->Changes[0].Commit;
    r->Date = r->Changes[0].Date;
    r->File = "VelmoUI-2025-03-19-" + r->Commit.substr(0, 7) + ".zip";
    return r;
}

void installed(UI& ui, size_t change) {
    const Change& c = ui.release->Changes[change];
    ui.installed = true;
    ui.cfg = {"/home/ann/Games/World of Warcraft/_classic_beta_/Interface/AddOns", c.Commit,
              "VelmoUI-" + c.Date.substr(0, 10) + "-" + c.Commit.substr(0, 7) + ".zip"};
}

const std::string game = "/home/ann/Games/World of Warcraft/_classic_beta_";

struct State {
    const char* name;
    void (*setUp)(UI&);
};

const State states[] = {
    {"first start", [](UI& ui) {
         ui.editing = true;
         ui.checking = true;
     }},
    {"editing with an error", [](UI& ui) {
         ui.release = releaseOf(3);
         installed(ui, 2);
         ui.editing = true;
         ui.pathEd.text = "/home/ann/Games";
         ui.pathErr = tr("That isn't a WoW folder. Pick the game folder (_classic_beta_) or its Interface/AddOns.");
         ui.found = {{game, "Lutris"}};
         ui.foundBtns.resize(1);
         ui.fetchErr = causedText(trf("can't reach %s", {"gitlab.com"}), Error("Could not resolve host: gitlab.com"));
         ui.err = causedText(tr("Couldn't install"),
                             Error::caused(tr("couldn't write to the AddOns folder"),
                                           Error::sys("open", game + "/Interface/AddOns/VelmoUI.staging", EACCES)));
     }},
    {"update available", [](UI& ui) {
         ui.release = releaseOf(3);
         installed(ui, 2);
     }},
    {"downloading", [](UI& ui) {
         ui.release = releaseOf(3);
         installed(ui, 2);
         ui.busy = ui.downloading = true;
         ui.stopCtx = std::make_shared<Context>();
         ui.got = {3'400'000, 20'100'000};
         ui.status = downloadingText(ui.release->Name(), ui.got);
     }},
    {"installed", [](UI& ui) {
         ui.release = releaseOf(3);
         installed(ui, 0);
         ui.status = trf("Installed %s. Restart the game, or type /reload if it's running.", {ui.release->Name()});
     }},
};

} // namespace

TEST(EveryLanguage, EveryStateShowsNoEnglishWhereATranslationExistsAndFitsTheMinimumSize) {
    for (const std::string& lang : everyLanguage()) {
        // The texts this language translates; English is read with German's, all of them.
        std::vector<English> english;
        {
            LanguageGuard patterns(lang == "en" ? "de" : lang);
            english = translatedAway();
        }
        LanguageGuard language(lang);
        ASSERT_GT(english.size(), 60u) << lang << " translates too few of the template's texts";
        for (const State& s : states) {
            SCOPED_TRACE(lang + ", " + s.name);
            Harness h(1, 460, 520);
            auto ui = h.bareUI();
            s.setUp(*ui);
            h.settle();
            if (ui->release && !ui->editing) {
                // The pointer on an entry of the list: its install button shows.
                const Drawn* entry = h.find(ui->release->Changes[1].Subject);
                ASSERT_NE(entry, nullptr);
                h.moveTo(entry->x + 4, entry->y + entry->h / 2);
                ASSERT_NE(h.findButton(tr("Install this version")), nullptr);
            }
            const std::vector<std::string> found = englishDrawn(h, english);
            if (lang == "en")
                EXPECT_GE(found.size(), 4u) << "the check finds no English in English";
            else
                EXPECT_EQ(found, std::vector<std::string>{});
            EXPECT_EQ(h.cutOff(), std::vector<std::string>{});
        }
    }
}

TEST(EveryLanguage, RussianCountsChangesInItsThreePluralForms) {
    LanguageGuard language("ru");
    const std::pair<size_t, std::string> cases[] = {
        {1, "Что нового · 1 новое изменение"},
        {2, "Что нового · 2 новых изменения"},
        {5, "Что нового · 5 новых изменений"},
        {21, "Что нового · 21 новое изменение"},
    };
    Harness h;
    for (const auto& [n, title] : cases) {
        SCOPED_TRACE(n);
        auto ui = h.bareUI();
        ui->release = releaseOf(21);
        installed(*ui, n);
        h.frame();
        EXPECT_NE(h.find(title), nullptr) << "no title \"" << title << "\"";
    }
    // Beyond what one list holds, through the shipped catalogue's formula: the teens and
    // 111 take the third form, 22 the second.
    const std::pair<unsigned long, std::string> counts[] = {
        {11, "Что нового · 11 новых изменений"}, {12, "Что нового · 12 новых изменений"},
        {14, "Что нового · 14 новых изменений"}, {22, "Что нового · 22 новых изменения"},
        {111, "Что нового · 111 новых изменений"}, {101, "Что нового · 101 новое изменение"},
    };
    for (const auto& [n, title] : counts)
        EXPECT_EQ(trnf("What's new \xC2\xB7 %d change since yours", "What's new \xC2\xB7 %d changes since yours", n,
                       {static_cast<int>(n)}),
                  title);
}

TEST(EveryLanguage, TheSteamDecksScreenCutsNothingAndItsRoomGoesToThePage) {
    // 1280 × 800 pixels, full-screen as Game Mode shows a window, with the desktop at scale 1 and 1.5.
    struct Screen {
        float scale;
        float widthDp, heightDp;
    };
    const Screen deck[] = {{1, 1280, 800}, {1.5f, 1280 / 1.5f, 800 / 1.5f}};
    for (const std::string& lang : everyLanguage()) {
        LanguageGuard language(lang);
        for (const Screen& screen : deck) {
            for (const State& s : states) {
                SCOPED_TRACE(lang + ", scale " + std::to_string(screen.scale) + ", " + s.name);
                auto editorWidth = [&s](Harness& h) {
                    auto ui = h.bareUI();
                    s.setUp(*ui);
                    h.settle();
                    for (const Drawn& d : h.drawn())
                        if (d.kind == Drawn::Kind::Editor)
                            return d.w;
                    return 0.f;
                };
                Harness usual(screen.scale, 560, 660);
                const float usualWidth = editorWidth(usual);
                Harness h(screen.scale, screen.widthDp, screen.heightDp);
                const float width = editorWidth(h);
                EXPECT_EQ(h.cutOff(), std::vector<std::string>{});
                for (const Drawn& d : h.drawn()) {
                    if (d.kind == Drawn::Kind::Text && d.sizeSp > 0) {  // (a scroll bar records no size)
                        EXPECT_GE(d.sizeSp, 13) << "\"" << d.text << "\" is too small";
                    }
                }
                // The editor, where it shows, takes the width the screen has beyond the usual window's.
                if (usualWidth > 0) {
                    EXPECT_NEAR(width - usualWidth, (screen.widthDp - 560) * screen.scale, 1);
                }
            }
        }
    }
}
