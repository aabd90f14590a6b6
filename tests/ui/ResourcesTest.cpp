// The string table and dialog templates: complete in both languages, with the same placeholders,
// mnemonics, controls and geometry; the language rule; filling placeholders.
#include "platform/system/FileErrors.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "resources/SystemErrors.h"
#include "tests/ui/TestFiles.h"
#include "ui/templates/DialogTemplates.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace {

// The printf placeholders of a text, in order.
std::vector<std::string> Placeholders(const std::string& text)
{
    std::vector<std::string> found;
    // Writing the bound as i + 1 < size keeps an empty text from wrapping the unsigned
    // subtraction, and leaves a lone % at the end unrecorded.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%') {
            // Takes exactly two characters, then steps over the second one. "%d/%d" gives "%d",
            // "%d", while "%%s" gives only "%%", because the second % can't start another
            // placeholder.
            found.push_back(text.substr(i, 2));
            ++i;
        }
    return found;
}

// The mnemonic letters ("&x", not "&&"), lower-cased.
std::string Mnemonics(const std::string& text)
{
    std::string letters;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&') {
            // The letter goes through unsigned char because std::tolower is undefined for negative
            // values, which a byte of a UTF-8 text can be where char is signed.
            if (text[i + 1] != '&') letters += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
            // Skips the character after the & in both cases, so in "&&x" the second & isn't read
            // as marking x.
            ++i;
        }
    return letters;
}

// Every string id resources/ResourceIds.h declares (a kStr constant with its number), by name.
std::map<std::string, int> DeclaredStringIds()
{
    // Reads the header from the source tree at run time. If it can't be opened, the loop ends at
    // once and the map is empty, which the caller's check for kStrAboutMenu turns into a failure.
    std::ifstream header(std::string(ZELMAR_SOURCE_DIR) + "/resources/ResourceIds.h");
    std::map<std::string, int> ids;
    // Recognises only the exact spacing "constexpr int kStrName = 123;" with a decimal number. An
    // id declared in another form would be missing from the map, and the comparison with the table
    // would then report it as undeclared.
    const std::regex declaration(R"(constexpr int (kStr\w+) = (\d+);)");
    for (std::string line; std::getline(header, line);)
        if (std::smatch m; std::regex_search(line, m, declaration)) ids[m[1]] = std::stoi(m[2]);
    return ids;
}

// Takes the header as the list of what must exist and compares the table with it, then compares
// the two languages text by text.
TEST(StringTable, HoldsEveryIdOfTheProgramInBothLanguages)
{
    // The table holds exactly the declared ids, each once.
    const std::map<std::string, int> declared = DeclaredStringIds();
    // The reading of the header found the first and the last id as the program knows them.
    ASSERT_EQ(declared.count("kStrAboutMenu"), 1u);
    // The name read from the header must carry the number the compiler sees. The count is asserted
    // first because at() throws on a missing key.
    EXPECT_EQ(declared.at("kStrAboutMenu"), res::kStrAboutMenu);
    ASSERT_EQ(declared.count("kStrMsdvAvi2Radio"), 1u);
    EXPECT_EQ(declared.at("kStrMsdvAvi2Radio"), res::kStrMsdvAvi2Radio);
    std::set<int> declaredIds;
    // The map is keyed by name, so two names sharing a number would go unnoticed there. insert()
    // reports the second one through its false result.
    for (const auto& [name, id] : declared) EXPECT_TRUE(declaredIds.insert(id).second) << name << " repeats " << id;
    const std::vector<int> held = StringIds();
    // Comparing whole sets fails both for a declared id without a text and for a text whose id the
    // header doesn't declare.
    EXPECT_EQ(std::set<int>(held.begin(), held.end()), declaredIds);
    for (const auto& [name, id] : declared) {
        SCOPED_TRACE(name);
        // Copied into std::string so that the comparisons below look at the characters and not at
        // the addresses of the literals.
        const std::string english = LoadString(id, Language::English);
        const std::string japanese = LoadString(id, Language::Japanese);
        EXPECT_FALSE(english.empty());
        EXPECT_FALSE(japanese.empty());
        // Findings and lines are joined the same way in both languages.
        if (id != res::kStrFindings && id != res::kStrTapeLines) {
            // Equal texts would mean that one was left untranslated. Only the two joining formats
            // are exempt.
            EXPECT_NE(english, japanese);
        }
        // The order counts as well as the kinds, since arguments are filled in by position: a
        // translation that swapped %s and %d would put them in the wrong places.
        EXPECT_EQ(Placeholders(english), Placeholders(japanese));
        EXPECT_EQ(Mnemonics(english), Mnemonics(japanese));
        // Checks only that both texts have line breaks or neither has. Their number may differ.
        EXPECT_EQ(english.find("\r\n") != std::string::npos, japanese.find("\r\n") != std::string::npos);
    }
    // An id without a text gives an empty string, not a null pointer.
    EXPECT_STREQ(LoadString(102, Language::English), "");
}

TEST(StringTable, TextsThatOtherCodeFillsOrComparesAreExact)
{
    struct Case {
        int id;
        const char* english;
    } cases[] = {
        {res::kStrCommandLineParameter, "Error in command line parameter %s: %s"},
        {res::kStrCommandLineValue, "Error in command line parameter %s: %s"},
        {res::kStrSourceFileNotConvertible, "The source file\r\n%s\r\ncan not be converted by this application."},
        {res::kStrConvertingCount, "Converting %d/%d"},
        {res::kStrDeleteQuestion, "Do you want to delete the following files:\r\n\r\n%s\r\n"},
        {res::kStrTotalDataSize, "Total Data Size"},
    };
    for (const Case& c : cases) EXPECT_STREQ(LoadString(c.id, Language::English), c.english) << c.id;
    // Every refused command-line parameter reads the same way, in both languages.
    for (const Language language : {Language::English, Language::Japanese})
        EXPECT_STREQ(LoadString(res::kStrCommandLineParameter, language),
                     LoadString(res::kStrCommandLineValue, language));
}

TEST(StringTable, FillingReplacesPlaceholdersOnceAndLeavesArgumentsAlone)
{
    // The first argument itself contains "%s". If the filled text were scanned again, "why" would
    // land there and give "-t why" with the real second placeholder still open.
    EXPECT_EQ(FormatStrings(res::kStrCommandLineParameter, {"-t %s", "why"}, Language::English),
              "Error in command line parameter -t %s: why");
    EXPECT_EQ(FormatString(res::kStrNotDeleted, "/v/100%s.avi", Language::English),
              "The file\r\n/v/100%s.avi\r\ncould not be deleted.");
    // This text has no placeholder, so the surplus argument is dropped and the text comes back
    // unchanged.
    EXPECT_EQ(FormatString(res::kStrSourceNotConvertible, "unused", Language::English),
              LoadString(res::kStrSourceNotConvertible, Language::English));
    EXPECT_EQ(FormatNumbers(res::kStrConvertingCount, {2, 13}, Language::English), "Converting 2/13");
    EXPECT_EQ(FormatNumbers(res::kStrConvertingCount, {2, 13}, Language::Japanese), "変換中 2/13");
}

// A text inside a text takes the language of the whole, wherever its placeholder stands.
TEST(StringTable, APhraseFillsItsPlaceholderInTheLanguageOfTheWhole)
{
    // With(1, ...) counts from zero: the list fills placeholder 0, and the phrase fills
    // placeholder 1, which the list doesn't reach. No language is chosen until Render, so the same
    // object serves both checks below.
    const LocalText refusal =
        LocalText(res::kStrCommandLineParameter, {"--x%s"}).With(1, LocalText(res::kStrUnknownOption));
    EXPECT_EQ(Render(refusal, Language::English), "Error in command line parameter --x%s: unknown option");
    EXPECT_EQ(Render(refusal, Language::Japanese),
              "コマンドラインの引数 --x%s にエラーがあります: 不明なオプションです");
    // Between two words, each placeholder taking its own.
    const LocalText fallback =
        LocalText(res::kStrTargetFallback, {"/v", "", "/tmp"}).With(1, LocalText(res::kStrFileRemovedByOthers));
    // The empty string in the list holds position 1 for the phrase, which keeps "/tmp" at position
    // 2. Without it "/tmp" would move into the brackets.
    EXPECT_EQ(Render(fallback, Language::English),
              "The folder /v can not be written to (the file being written was removed by another program); the "
              "target goes to /tmp instead.");
    EXPECT_EQ(Render(fallback, Language::Japanese),
              "フォルダー /v に書き込めないため (書き込み中のファイルが別のプログラムによって削除されました)、出力先を "
              "/tmp にします。");
    EXPECT_EQ(Render(LocalText(), Language::English), "");
}

TEST(StringTable, TheLanguageIsTheFirstSetVariableBeginningWithJa)
{
    // The fields stand in order of precedence: the first one that is set and not empty decides
    // alone. With LC_MESSAGES "C" and LANG "ja_JP.UTF-8" the answer is English, because LANG is
    // not consulted. "jp" is English too, as it doesn't begin with "ja".
    struct Case {
        std::optional<std::string> language, lcAll, lcMessages, lang;
        Language expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, Language::English},
        {std::nullopt, std::nullopt, std::nullopt, "ja_JP.UTF-8", Language::Japanese},
        {std::nullopt, std::nullopt, "C", "ja_JP.UTF-8", Language::English},
        {std::nullopt, "ja_JP.UTF-8", "C", "C", Language::Japanese},
        {"en_US", "ja_JP.UTF-8", std::nullopt, std::nullopt, Language::English},
        {"ja", std::nullopt, std::nullopt, "en_US.UTF-8", Language::Japanese},
        {"", "", "ja_JP", "C", Language::Japanese},  // empty counts as unset
        {std::nullopt, std::nullopt, std::nullopt, "jp", Language::English},
    };
    for (const Case& c : cases) {
        // The four variables are set together for each case, so the locale of the machine running
        // the test can't decide the result. The guards last for one pass of the loop.
        CScopedEnv a("LANGUAGE", c.language);
        CScopedEnv b("LC_ALL", c.lcAll);
        CScopedEnv d("LC_MESSAGES", c.lcMessages);
        CScopedEnv e("LANG", c.lang);
        // The environment changes between cases within one process, so CurrentLanguage has to read
        // it anew on each call. A remembered first answer would fail here.
        EXPECT_EQ(CurrentLanguage(), c.expected) << c.language.value_or("-") << " " << c.lcAll.value_or("-") << " "
                                                 << c.lcMessages.value_or("-") << " " << c.lang.value_or("-");
    }
}

TEST(SystemErrors, TheFileChecksFindingsAreNotMistakenForTheSystemsErrors)
{
    // The program's own codes and errno values go through the same int parameter, so the table
    // mixes them: kErrNotRegularFile must not read as EINVAL's text, nor kErrBeingWritten as
    // EBUSY's.
    const struct {
        int error;
        const char* english;
    } cases[] = {
        {kErrNotRegularFile, "Not a regular file"},
        {kErrBeingWritten, "The file is being written by another process"},
        {EINVAL, "Invalid argument"},
        {EBUSY, "Device or resource busy"},
        {ENOSPC, "No space left on device"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemErrorText(c.error, Language::English), c.english) << c.error;
        // Asks only that a Japanese text exists and differs from the English one; its wording
        // isn't fixed here.
        EXPECT_NE(SystemErrorText(c.error, Language::Japanese), c.english) << c.error;
    }
    // An error without a text of its own is the C library's, in either language.
    EXPECT_EQ(SystemErrorText(ENOTEMPTY, Language::Japanese), SystemErrorText(ENOTEMPTY, Language::English));
}

TEST(DialogTemplates, EveryTemplateExistsInBothLanguagesWithTheSameControls)
{
    // Compares the vector as it is, so the order of the ids matters too. A new dialog has to be
    // added here.
    EXPECT_EQ(DialogTemplateIds(), (std::vector<int>{100, 102, 103, 104, 111, 112, 113}));
    for (int id : DialogTemplateIds()) {
        const DialogTemplate* en = FindDialogTemplate(id, Language::English);
        const DialogTemplate* ja = FindDialogTemplate(id, Language::Japanese);
        // Both pointers are dereferenced below, so a missing template has to end the test here.
        ASSERT_TRUE(en && ja) << id;
        EXPECT_EQ(en->id, id);
        EXPECT_EQ(ja->id, id);
        EXPECT_EQ(std::make_pair(en->width, en->height), std::make_pair(ja->width, ja->height)) << id;
        EXPECT_EQ(en->style, ja->style) << id;
        EXPECT_EQ(std::string(en->title).empty(), std::string(ja->title).empty()) << id;
        EXPECT_STREQ(en->fontName, "MS Sans Serif");
        EXPECT_EQ(en->fontPoints, 8);
        // Must be an ASSERT: the loop runs over the English controls and uses the same index for
        // the Japanese ones.
        ASSERT_EQ(en->controls.size(), ja->controls.size()) << id;
        std::set<int> ids;
        for (size_t i = 0; i < en->controls.size(); ++i) {
            const ControlTemplate& e = en->controls[i];
            const ControlTemplate& j = ja->controls[i];
            // Names the dialog and the position of the control, such as "100/3", since several
            // controls may share kNoControlId.
            const std::string where = std::to_string(id) + "/" + std::to_string(i);
            EXPECT_EQ(e.id, j.id) << where;
            EXPECT_EQ(e.kind, j.kind) << where;
            EXPECT_EQ(e.style, j.style) << where;
            // Same place; a Japanese control may be wider for a longer text, within its dialog.
            EXPECT_EQ((std::vector<int>{e.x, e.y, e.height}), (std::vector<int>{j.x, j.y, j.height})) << where;
            EXPECT_GE(j.width, e.width) << where;
            EXPECT_LE(j.x + j.width, ja->width) << where;
            EXPECT_EQ(std::string(e.text).empty(), std::string(j.text).empty()) << where;
            EXPECT_EQ(Mnemonics(e.text), Mnemonics(j.text)) << where;
            EXPECT_LE(e.x + e.width, en->width) << where;
            // Position and height were found equal above, so this covers the bottom edge in
            // Japanese as well.
            EXPECT_LE(e.y + e.height, en->height) << where;
            // Lookups by id need it to be unique within a dialog. Controls that nothing looks up
            // share kNoControlId and may repeat.
            if (e.id != kNoControlId) {
                EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << where;
            }
        }
        // Compares addresses, so both lookups must hand out the same stored template and not a
        // copy.
        EXPECT_EQ(FindDialogTemplate(id, Language::English), &DialogTemplateFor(id));
    }
    EXPECT_EQ(FindDialogTemplate(101, Language::English), nullptr);
}

TEST(DialogTemplates, TheMainDialogsFormatRadiosAreOneGroupAndTakeDrops)
{
    const DialogTemplate& main = *FindDialogTemplate(res::kMainDialog, Language::English);
    // One member is passed and the whole group comes back in order. A group start missing or
    // misplaced in the template would change this list, and with it which radios exclude one
    // another.
    EXPECT_EQ(RadioGroupOf(main, res::kLastFormatRadio), (std::vector<int>{1005, 1006, 1007, 1008, 1009}));
    // The DV stream's radio is a group of its own, in its own group box below the five.
    EXPECT_EQ(RadioGroupOf(main, res::kRawDvRadio), (std::vector<int>{res::kRawDvRadio}));
    const ControlTemplate* rawBox = FindControl(main, res::kRawDvGroup);
    ASSERT_NE(rawBox, nullptr);
    EXPECT_EQ(rawBox->kind, ControlKind::GroupBox);
    // The bottom edge of the format box is its y plus its height. The boxes may touch but not
    // overlap.
    EXPECT_GE(rawBox->y, FindControl(main, res::kFormatGroup)->y + FindControl(main, res::kFormatGroup)->height);
    EXPECT_GT(FindControl(main, res::kRawDvRadio)->y, rawBox->y);
    EXPECT_NE(main.style & DialogStyle::AcceptFiles, 0u);
    EXPECT_NE(main.style & DialogStyle::SysMenu, 0u);
    EXPECT_STREQ(main.title, "Zelmar");
    EXPECT_EQ(DefaultButtonId(main), IDOK);
    for (int id : {res::kSourceLine, res::kBrowseButton, res::kSourceBox, res::kTargetLabel, res::kTargetLine,
                   res::kSelectButton, res::kTargetBox, res::kFormatGroup, IDOK, IDCANCEL})
        EXPECT_NE(FindControl(main, id), nullptr) << id;
    // The About button sits between Process and Exit, in their row and in tab order.
    const ControlTemplate* about = FindControl(main, res::kAboutButton);
    // Ends the test before the pointer is used for the geometry and the neighbour checks.
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->kind, ControlKind::PushButton);
    EXPECT_EQ(about->y, FindControl(main, IDOK)->y);
    // The left edge must lie beyond the right edge of IDOK, which is x plus width, so there is a
    // gap between the buttons. The next check does the same towards IDCANCEL.
    EXPECT_GT(about->x, FindControl(main, IDOK)->x + FindControl(main, IDOK)->width);
    EXPECT_LT(about->x + about->width, FindControl(main, IDCANCEL)->x);
    // FindControl returns a pointer into the template's control array, so adding one gives the
    // next control in tab order. Any control inserted between these buttons breaks this check and
    // the next.
    EXPECT_EQ(FindControl(main, IDOK) + 1, about);
    EXPECT_EQ(about + 1, FindControl(main, IDCANCEL));
    EXPECT_STREQ(FindControl(main, 1007)->text, "Pre&miere compatible Korvast AVI (AVI 2)");
    EXPECT_EQ(FindControl(main, 1008)->y, 237);
}

TEST(DialogTemplates, ProgressCompletionAndAboutHaveTheirControls)
{
    const DialogTemplate& single = *FindDialogTemplate(res::kProgressDialog, Language::English);
    const DialogTemplate& multiple = *FindDialogTemplate(res::kProgressMultipleDialog, Language::English);
    EXPECT_EQ(DefaultButtonId(single), IDCANCEL);  // Enter requests a cancel
    EXPECT_EQ(single.height, 103);
    // The dialog for several sources is 35 units taller (138 against 103), and its Cancel button
    // sits 33 lower (115 against 82). A change to one height needs the button moved with it.
    EXPECT_EQ(multiple.height, 138);
    EXPECT_EQ(FindControl(single, IDCANCEL)->y, 82);
    EXPECT_EQ(FindControl(multiple, IDCANCEL)->y, 115);
    // The count belongs only to the dialog for several sources, so code that writes it can't count
    // on the control being there.
    EXPECT_EQ(FindControl(single, res::kCountText), nullptr);
    EXPECT_NE(FindControl(multiple, res::kSourcePathText)->style & ControlStyle::PathEllipsis, 0u);
    // This is the text shown until the first position is set. SetPercent then writes it without
    // spaces, as "0%".
    EXPECT_STREQ(FindControl(single, res::kPercentText)->text, " 0 %");
    EXPECT_EQ(FindControl(single, res::kProgressBar)->kind, ControlKind::ProgressBar);
    for (int id : {res::kElapsedText, res::kTotalText, res::kRemainingText})
        EXPECT_NE(FindControl(multiple, id), nullptr) << id;

    const DialogTemplate& done = *FindDialogTemplate(res::kCompletionDialog, Language::English);
    EXPECT_STREQ(done.title, "Conversion");
    EXPECT_EQ(FindControl(done, res::kDeleteCheck)->kind, ControlKind::CheckBox);
    EXPECT_NE(FindControl(done, res::kDeleteCheck)->style & ControlStyle::Auto, 0u);

    const DialogTemplate& about = *FindDialogTemplate(res::kAboutDialog, Language::English);
    EXPECT_STREQ(about.title, "About Zelmar");
    ASSERT_FALSE(about.controls.empty());
    EXPECT_EQ(about.controls[0].kind, ControlKind::Icon);
    // An icon control has no caption: its text field carries the resource id of the icon as
    // decimal digits.
    EXPECT_EQ(about.controls[0].text, std::to_string(res::kAppIcon));
    // The build's one version, which zelmar-convert --version prints too.
    ASSERT_GE(about.controls.size(), 2u);
    // The literals are joined at compile time, so ZELMAR_VERSION has to be a string literal. The
    // controls are read by position (icon 0, version 1, licence 2), and inserting one before them
    // shifts these checks.
    EXPECT_STREQ(about.controls[1].text, "Zelmar Version " ZELMAR_VERSION);
    // The licence, under the version.
    ASSERT_GE(about.controls.size(), 3u);
    EXPECT_STREQ(about.controls[2].text, "License: GNU GPL version 2 or later");
    EXPECT_STREQ(FindDialogTemplate(res::kAboutDialog, Language::Japanese)->controls[2].text,
                 "ライセンス: GNU GPL バージョン 2 以降");
}

}  // namespace
