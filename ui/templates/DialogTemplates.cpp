// Template data. Positions and sizes are dialog units; the Japanese variants keep every control where
// the English ones have it (two radios are wider for their longer texts) and use a Japanese dialog font.
#include "ui/templates/DialogTemplates.h"

#include "resources/ProgressLabels.h"
#include "resources/ResourceIds.h"

#include <map>

namespace {

using namespace ControlStyle;
using K = ControlKind;

// Describes the dialogs as plain data and finds them by id and language. One builder function per
// dialog, or per pair of similar dialogs, returns a complete template by value; Templates stores
// the results in one map per language, and the lookups at the end hand out pointers and references
// into those maps. The maps are static and constant once built, so such a pointer stays valid even
// when a later lookup uses the other language.
constexpr const char* kAppIconName = "128";  // res::kAppIcon
// NoPrefix matters for paths: without it an "&" in a file name would be taken as a mnemonic mark
// and not shown. PathEllipsis shortens a path that is too long for the line.
constexpr uint32_t kPathLine = Sunken | NoPrefix | PathEllipsis;
constexpr uint32_t kTextBox = MultiLine | ReadOnly | VScroll;
constexpr uint32_t kWindow = DialogStyle::Popup | DialogStyle::Caption | DialogStyle::SysMenu | DialogStyle::ModalFrame;

struct Font {
    const char* name;
    int points;
};
constexpr Font kEnglishFont{"MS Sans Serif", 8};
constexpr Font kJapaneseFont{"MS UI Gothic", 9};

// Each text is written once with both languages side by side, so neither can be left out.
template <typename T>
const T& Pick(Language language, const T& english, const T& japanese)
{
    // The result refers to one of the arguments. For temporaries, as in Pick(l, 93, 150), it must
    // be copied within the same full expression; keeping the reference longer would leave it
    // dangling.
    return language == Language::Japanese ? japanese : english;
}

DialogTemplate About(Language l)
{
    const Font& f = Pick(l, kEnglishFont, kJapaneseFont);
    DialogTemplate d{res::kAboutDialog, Pick<const char*>(l, "About Zelmar", "Zelmar のバージョン情報"), f.name, f.points,
                     235, 55, DialogStyle::Popup | DialogStyle::Caption | DialogStyle::ModalFrame, {}};
    d.controls = {
        {kNoControlId, K::Icon, kAppIconName, 0, 11, 17, 20, 20},
        {kNoControlId, K::Static, Pick<const char*>(l, "Zelmar Version " ZELMAR_VERSION, "Zelmar バージョン " ZELMAR_VERSION),
         NoPrefix, 40, 10, 119, 8},
        {kNoControlId, K::Static,
         Pick<const char*>(l, "License: GNU GPL version 2 or later", "ライセンス: GNU GPL バージョン 2 以降"), NoPrefix,
         40, 26, 130, 8},
        {IDOK, K::DefPushButton, "OK", TabStop | Group, 178, 7, 50, 14},
    };
    return d;
}

DialogTemplate Main(Language l)
{
    const Font& f = Pick(l, kEnglishFont, kJapaneseFont);
    auto t = [l](const char* english, const char* japanese) { return Pick(l, english, japanese); };
    DialogTemplate d{res::kMainDialog,
                     "Zelmar",
                     f.name,
                     f.points,
                     224,
                     346,
                     kWindow | DialogStyle::Visible | DialogStyle::AcceptFiles | DialogStyle::AppWindow,
                     {}};
    d.controls = {
        {kNoControlId, K::Static, t("Source AVI :", "ソース AVI :"), 0, 7, 7, 61, 10},
        {res::kSourceLine, K::Static, "", kPathLine, 7, 18, 149, 12},
        {res::kBrowseButton, K::PushButton, t("&Browse", "参照(&B)"), TabStop, 167, 17, 50, 14},
        {res::kSourceBox, K::Edit, "", kTextBox | TabStop, 7, 35, 210, 42},
        {res::kTargetLabel, K::Static, t("Target AVI :", "出力先 AVI :"), 0, 7, 84, 55, 10},
        {res::kTargetLine, K::Static, "", kPathLine, 7, 98, 149, 12},
        {res::kSelectButton, K::PushButton, t("&Select", "選択(&S)"), TabStop, 167, 97, 50, 14},
        {res::kTargetBox, K::Edit, "", kTextBox | TabStop, 7, 116, 210, 42},
        {res::kFormatGroup, K::GroupBox, t("Target Format", "出力形式"), 0, 7, 166, 210, 100},
        {kNoControlId, K::Static, t("Korvast Codec:", "Korvast コーデック:"), 0, 19, 177, 72, 8},
        // The dialog labels the AVI 1 radios by the source; the others keep the labels given here. The
        // Japanese labels of kKdvReferenceRadio and kMsdvAvi2Radio are longer than the English ones; their
        // controls are wider.
        {res::kKdvAvi1Radio, K::RadioButton, "", Auto | Group | TabStop, 37, 188, 174, 8},
        {res::kKdvReferenceRadio, K::RadioButton, LoadString(res::kStrKdvReferenceRadio, l), Auto, 37, 200,
         Pick(l, 93, 150), 10},
        {res::kKdvAvi2Radio, K::RadioButton, LoadString(res::kStrKdvAvi2Radio, l), Auto, 37, 212, 146, 10},
        {res::kMsdvAvi1Radio, K::RadioButton, "", Auto, 37, 237, 174, 10},
        {res::kMsdvAvi2Radio, K::RadioButton, LoadString(res::kStrMsdvAvi2Radio, l), Auto, 37, 249, Pick(l, 80, 130),
         10},
        {kNoControlId, K::Static, t("Microsoft Codec:", "Microsoft コーデック:"), 0, 19, 226, 72, 8},
        // The DV stream is no AVI: its radio stands in a group box (and a radio group) of its own, and the
        // dialog keeps one format checked among all six.
        {res::kRawDvGroup, K::GroupBox, LoadString(res::kStrRawDvGroup, l), 0, 7, 270, 210, 30},
        {res::kRawDvRadio, K::RadioButton, LoadString(res::kStrRawDvRadio, l), Auto | Group | TabStop, 37, 285, 174,
         10},
        // Splitting by scene, whatever the format, and for a single source choosing its scenes.
        {res::kSplitScenesCheck, K::CheckBox, LoadString(res::kStrSplitScenesCheck, l), Auto | Group | TabStop, 19, 308,
         130, 10},
        {res::kScenesButton, K::PushButton, t("Sc&enes...", "シーン(&E)..."), TabStop, 161, 306, 50, 14},
        {IDOK, K::DefPushButton, t("&Process", "変換(&P)"), TabStop | Group, 7, 327, 50, 14},
        // A desktop without a window menu needs a visible way to the About box (the context menu and F1
        // lead there too).
        {res::kAboutButton, K::PushButton, t("&About", "バージョン情報(&A)"), TabStop, 87, 327, 50, 14},
        {IDCANCEL, K::PushButton, t("E&xit", "終了(&X)"), TabStop, 167, 327, 50, 14},
    };
    return d;
}

// Builds both progress windows from one layout. With multiple set, the window grows from 103 to
// 138 units and Cancel moves from 82 down to 115, which makes room for two more lines at 81 and
// 96.
DialogTemplate Progress(Language l, bool multiple)
{
    const Font& f = Pick(l, kEnglishFont, kJapaneseFont);
    auto t = [l](const char* english, const char* japanese) { return Pick(l, english, japanese); };
    // The caption is left empty because CProgressDlg sets it in OnInitDialog from its caption id.
    DialogTemplate d{multiple ? res::kProgressMultipleDialog : res::kProgressDialog,
                     "",
                     f.name,
                     f.points,
                     189,
                     multiple ? 138 : 103,
                     kWindow | DialogStyle::Visible,
                     {}};
    // The " 0 %" text stands only until the first SetPercent replaces it. Each time label is
    // fetched by the id of the value control it describes, so label and value are tied by that id,
    // not by their place in this list.
    d.controls = {
        {IDCANCEL, K::DefPushButton, t("Cancel", "キャンセル"), TabStop, 70, multiple ? 115 : 82, 50, 14},
        {res::kProgressBar, K::ProgressBar, "", Border, 15, 18, 159, 13},
        {res::kPercentText, K::Static, " 0 %", Left, 83, 7, 18, 8},
        {kNoControlId, K::Static, ProgressTimeLabel(res::kElapsedText, l), 0, 15, 40, 58, 9},
        {kNoControlId, K::Static, ProgressTimeLabel(res::kRemainingText, l), 0, 15, 53, 58, 9},
        {kNoControlId, K::Static, ProgressTimeLabel(res::kTotalText, l), 0, 15, 66, 58, 9},
        {kNoControlId, K::Static, ":", 0, 92, 40, 8, 8},
        {kNoControlId, K::Static, ":", 0, 92, 53, 8, 8},
        {kNoControlId, K::Static, ":", 0, 92, 66, 8, 8},
        {res::kElapsedText, K::Static, "", 0, 118, 40, 56, 9},
        {res::kRemainingText, K::Static, "", 0, 118, 53, 56, 9},
        {res::kTotalText, K::Static, "", 0, 118, 66, 56, 9},
    };
    if (multiple) {
        // These two controls exist only in this variant.
        d.controls.push_back({res::kCountText, K::Static, "", CenterH | CenterV, 15, 81, 159, 10});
        d.controls.push_back(
            {res::kSourcePathText, K::Static, "", CenterH | CenterV | PathEllipsis | NoPrefix, 15, 96, 159, 10});
    }
    return d;
}

// withParts: a read-only list of the part files under the result text, the rest moved down for it.
DialogTemplate Completion(Language l, bool withParts)
{
    const Font& f = Pick(l, kEnglishFont, kJapaneseFont);
    auto t = [l](const char* english, const char* japanese) { return Pick(l, english, japanese); };
    // The list starts at 36 and is 42 high, so it ends at 78. Moving the button from 36 to 84
    // leaves a gap of 6, and the window grows by the same 48, from 57 to 105, keeping the bottom
    // margin.
    const int down = withParts ? 48 : 0;
    DialogTemplate d{withParts ? res::kCompletionPartsDialog : res::kCompletionDialog,
                     t("Conversion", "変換"), f.name, f.points, 224, 57 + down, kWindow, {}};
    d.controls = {
        {IDOK, K::DefPushButton, "OK", TabStop, 167, 36 + down, 50, 14},
        {res::kDeleteCheck, K::CheckBox, t("&Delete Source AVI on Exit", "終了時にソース AVI を削除する(&D)"),
         Auto | TabStop, 7, 40 + down, 146, 10},
        {res::kResultText, K::Static, "", Left | Group, 7, 7, 210, 26},
    };
    if (withParts) d.controls.push_back({res::kPartList, K::Edit, "", kTextBox | TabStop, 7, 36, 210, 42});
    return d;
}

// The scenes of one source, a row each with the picture of its first frame and a check box.
DialogTemplate Scenes(Language l)
{
    const Font& f = Pick(l, kEnglishFont, kJapaneseFont);
    auto t = [l](const char* english, const char* japanese) { return Pick(l, english, japanese); };
    DialogTemplate d{res::kScenesDialog, t("Scenes", "シーン"), f.name, f.points, 360, 222, kWindow, {}};
    d.controls = {
        {res::kSceneList, K::RowList,
         t("Scene\tRecorded\tDuration\tTimecode\tDamage", "シーン\t録画日時\t長さ\tタイムコード\t損傷"), TabStop, 7, 7,
         346, 174},
        // How many scenes are chosen; above it, when the frames could not all be read, that only some are listed.
        {res::kSceneStatus, K::Static, "", NoPrefix, 7, 183, 346, 16},
        {res::kScenesAllButton, K::PushButton, t("Check &all", "すべて選択(&A)"), TabStop | Group, 7, 201, 60, 14},
        {res::kScenesNoneButton, K::PushButton, t("&Clear all", "すべて解除(&C)"), TabStop, 71, 201, 60, 14},
        {IDOK, K::DefPushButton, "OK", TabStop, 249, 201, 50, 14},
        {IDCANCEL, K::PushButton, t("Cancel", "キャンセル"), TabStop, 303, 201, 50, 14},
    };
    return d;
}

const std::map<int, DialogTemplate>& Templates(Language l)
{
    static const auto build = [](Language language) {
        std::map<int, DialogTemplate> m;
        for (DialogTemplate d : {About(language), Main(language), Progress(language, true), Progress(language, false),
                                 Completion(language, false), Completion(language, true), Scenes(language)})
            m.emplace(d.id, std::move(d));
        return m;
    };
    static const std::map<int, DialogTemplate> english = build(Language::English);
    static const std::map<int, DialogTemplate> japanese = build(Language::Japanese);
    return l == Language::Japanese ? japanese : english;
}

}  // namespace

// Gives null for an id without a template; DialogTemplateFor is the variant that returns a
// template for any id.
const DialogTemplate* FindDialogTemplate(int id, Language language)
{
    const auto& all = Templates(language);
    auto it = all.find(id);
    return it == all.end() ? nullptr : &it->second;
}

const DialogTemplate& DialogTemplateFor(int id)
{
    // The language is read on each call, so a dialog made later follows a changed environment. The
    // fallback below can be dereferenced unchecked because Main is put in both maps.
    const DialogTemplate* d = FindDialogTemplate(id, CurrentLanguage());
    // Ids come from ResourceIds.h; an unknown one is a programming error, answered with the main dialog.
    return d ? *d : *FindDialogTemplate(res::kMainDialog, CurrentLanguage());
}

std::vector<int> DialogTemplateIds()
{
    std::vector<int> ids;
    // The English map is enough: both maps come from the same builders, and no dialog id depends
    // on the language.
    for (const auto& [id, d] : Templates(Language::English)) ids.push_back(id);
    return ids;
}
