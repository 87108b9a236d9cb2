// What the keyboard needs of every window's template: each button reached
// by a key of its own or by Enter, no letter taken twice, a cancel button
// for Escape, and an opening focus that Tab can reach.
#include "res/FileInfoTemplate.h"
#include "res/ReadingOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>

namespace {

// The letter after a single '&'; "&&" is an ampersand shown as it is.
std::optional<char> Mnemonic(std::string_view caption)
{
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
        ++i;
    }
    return std::nullopt;
}

struct WindowCase {
    const char* name;
    const DialogTemplate& (*data)();
};

const WindowCase kWindows[] = {
    {"MainWindow", MainWindowTemplate},
    {"PortChoice", PortSelectTemplate},
    {"Comparison", FileInfoTemplate},
    {"Bench", BenchWindowTemplate},
};

} // namespace

TEST(Mnemonic, IsTheLetterAfterALoneAmpersand)
{
    EXPECT_EQ(Mnemonic("E&xit"), 'x');
    EXPECT_EQ(Mnemonic("&Open..."), 'o');
    EXPECT_EQ(Mnemonic("Exit"), std::nullopt);
    EXPECT_EQ(Mnemonic("A && B"), std::nullopt);
    EXPECT_EQ(Mnemonic("A && &B"), 'b');
    EXPECT_EQ(Mnemonic("Trailing&"), std::nullopt);
}

class TemplateKeys : public ::testing::TestWithParam<WindowCase> {
protected:
    const DialogTemplate& t = GetParam().data();
};

TEST_P(TemplateKeys, EveryButtonHasItsOwnLetterOrIsTheDefault)
{
    std::set<char> letters;
    for (const ControlTemplate& c : t.controls) {
        if (c.cls != ControlClass::Button)
            continue;
        const std::optional<char> letter = Mnemonic(c.caption);
        EXPECT_TRUE(letter || (c.style & kStyleDefaultButton)) << "\"" << c.caption << "\" has no key";
        if (letter) {
            EXPECT_TRUE(letters.insert(*letter).second) << "'" << *letter << "' twice, on \"" << c.caption << "\"";
        }
    }
}

TEST_P(TemplateKeys, HasADefaultButtonAndOneForEscapeThatTabReaches)
{
    const std::vector<int> stops = TabStops(t);
    const auto reached = [&](int id) { return std::find(stops.begin(), stops.end(), id) != stops.end(); };
    int defaults = 0;
    for (const ControlTemplate& c : t.controls) {
        if (c.cls == ControlClass::Button && (c.style & kStyleDefaultButton)) {
            ++defaults;
            EXPECT_TRUE(reached(c.id)) << c.caption;
        }
    }
    EXPECT_EQ(defaults, 1);
    // The main window's Exit answers Escape there, as a cancel button would.
    const int escape = &t == &MainWindowTemplate() ? ControlId::kOk : ControlId::kCancel;
    EXPECT_TRUE(reached(escape));
}

TEST_P(TemplateKeys, OpensWithTheFocusOnATabStop)
{
    const std::vector<int> stops = TabStops(t);
    EXPECT_NE(std::find(stops.begin(), stops.end(), t.initialFocus), stops.end()) << t.initialFocus;
    for (const ControlTemplate& c : t.controls) {
        if (c.id == t.initialFocus) {
            EXPECT_FALSE(c.style & kStyleDisabled) << c.caption;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, TemplateKeys, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TemplateKeys, EachWindowOpensWhereItsUserStarts)
{
    EXPECT_EQ(MainWindowTemplate().initialFocus, ControlId::kUpgrade);
    EXPECT_EQ(PortSelectTemplate().initialFocus, ControlId::kPortCombo);
    EXPECT_EQ(FileInfoTemplate().initialFocus, ControlId::kOk);
    EXPECT_EQ(BenchWindowTemplate().initialFocus, ControlId::kBenchChooseImage);
}
