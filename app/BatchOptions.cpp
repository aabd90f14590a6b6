// Option parsing and the help text of zelmar-convert.
#include "app/BatchOptions.h"

#include "app/ConverterCommandLineInfo.h"
#include "app/FormatHelp.h"
#include "engine/ScenePlan.h"
#include "job/ConversionJob.h"
#include "job/SceneNames.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "resources/SystemErrors.h"

#include <algorithm>

namespace {

// The usage text around the list of formats, which the format table gives.
constexpr const char* kUsageEnglish =
    "usage: zelmar-convert [OPTION]... ARGUMENT...\n"
    "Converts DV AVI files (and raw .dv/.dif streams) as the zelmar window would when Process is\n"
    "pressed once.\n"
    "ARGUMENT... is zelmar's own command line: source files, -i SOURCE, -o TARGET, -r DIRECTORY,\n"
    "-t FORMAT (";
// Opens with the bracket that closes the "(" at the end of kUsageEnglish. The list of formats is
// joined in between, so neither half reads correctly alone and the two have to be edited together.
constexpr const char* kUsageEnglishAfterFormats =
    "). Without -t the format the window would preselect is used; without -o or -r\n"
    "targets get automatic names beside their sources. A DV stream (-t 5) is the frames alone, named\n"
    ".dv: a source whose audio stream is not the audio its frames carry is refused for it.\n"
    "\n"
    "  --replace         replace files that exist already (the target, its parts, its segment files)\n"
    "  --proceed         convert although the target volume seems too full\n"
    "  --split           split the target when its file system needs it\n"
    "  --yes             all three above\n"
    "  --delete-sources  delete the converted sources (and the segment files they used)\n"
    "  --locate DIR      look for moved segment files in DIR (may be given several times)\n"
    "  --report xml|csv  write the frames' report SOURCE.dvrescue.xml (dvrescue XML) or\n"
    "                    SOURCE.dvrescue.csv (a row per frame) beside each source (may be given twice)\n"
    "  --stop-on-error   with several sources, end at the first one that is not converted\n";
// Then splitting by scene.
constexpr const char* kUsageEnglishScenes =
    "  --split-scenes    one target per scene (each recording, as --info lists them), named\n"
    "                    \"{name} {date} {time}\" (\"{name} scene {scene}\" without a recording date), with\n"
    "                    the format's suffix and parts, in the directory the target would go to (the\n"
    "                    one -o names, -r, or the source's), numbered past existing files; the source\n"
    "                    is deleted only when every scene was converted\n"
    "  --name PATTERN    with --split-scenes, the targets' names: text and {name} (the source's name),\n"
    "                    {date} (YYYY-MM-DD), {time} (HH-MM-SS), {tc} (timecode HH-MM-SS-FF), {scene}\n"
    "                    (from 01), all of the scene's first frame; implies --split-scenes\n"
    "  --scenes LIST     with --split-scenes, only these scenes, numbered from 0 as --info lists them,\n"
    "                    such as 1,3-5; implies --split-scenes\n";
// Then the fixity options (kStrHelpFrameMd5, kStrHelpVerify) and --srt (kStrHelpSrt).
constexpr const char* kUsageEnglishOutput =
    "  --quiet           no progress output\n"
    "  --info            convert nothing: describe each file given (container, streams, recording and\n"
    "                    timecode range, scenes, damage), reading every frame\n"
    "  --json            with --info: one JSON array of an object per file, on standard output\n"
    "  -0, --null        end each written file's name with a NUL byte instead of a line break\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "  --                end of options: every later argument is a source file\n"
    "\n"
    "Questions not answered by an option are asked when standard input is a terminal, else declined.\n"
    "Several sources are converted one after the other; one that fails does not stop the others\n"
    "(unless --stop-on-error), and a summary at the end names each source that was converted, converted\n"
    "incompletely, failed or was not converted. A file named twice is converted once.\n"
    "Messages and progress go to standard error; every file written (targets, parts, segment files)\n"
    "is printed on standard output, one per line. A file is written under a temporary name beside its\n"
    "own and renamed when the conversion is done: a failed or cancelled conversion leaves older files\n"
    "as they were. Ctrl-C, SIGTERM and SIGHUP cancel the conversion.\n";
// Then what the fixity options and --srt do (kStrHelpFixity, kStrHelpSubtitles).
constexpr const char* kUsageEnglishStatus =
    "Exit status: 0 every conversion succeeded; 1 a conversion failed, was incomplete or was cancelled,\n"
    "a question was declined, a report asked for or the list of written files could not be written; 2 the\n"
    "command line or a source was refused. With --info: 0 every file was read whole; 1 a file could not be\n"
    "read (it is described with why, the others as they are), a report or the description could not be\n"
    "written; 2 the command line was refused.\n";

// The Japanese text is cut at the same places as the English one, because BatchUsage picks each
// piece by language and puts the shared table strings between them. An option described in one
// language needs its line in the matching piece of the other.
constexpr const char* kUsageJapanese =
    "使い方: zelmar-convert [オプション]... 引数...\n"
    "zelmar のウィンドウで「変換」を一度押したときと同じように DV AVI ファイル (と .dv/.dif の生の DV\n"
    "ストリーム) を変換します。\n"
    "引数... は zelmar 自身のコマンドラインです: ソースファイル、-i ソース、-o ターゲット、-r ディレクトリ、\n"
    "-t 形式 (";
// Starts with the closing bracket for the "(" that ends kUsageJapanese, as the English pair does.
constexpr const char* kUsageJapaneseAfterFormats =
    ")。-t がなければウィンドウが選ぶ形式、-o も -r もなければソースの隣の自動の名前です。DV ストリーム\n"
    "(-t 5) はフレームだけで、名前は .dv です: 音声ストリームがフレームに含まれる音声と異なるソースは\n"
    "この形式では受け付けません。\n"
    "\n"
    "  --replace         既にあるファイル (ターゲット、分割ファイル、セグメントファイル) を置き換える\n"
    "  --proceed         空き容量が足りないようでも変換する\n"
    "  --split           ファイルシステムが必要とするときターゲットを分割する\n"
    "  --yes             上の三つすべて\n"
    "  --delete-sources  変換したソース (と使ったセグメントファイル) を削除する\n"
    "  --locate DIR      移動したセグメントファイルを DIR で探す (複数回指定可)\n"
    "  --report xml|csv  フレームのレポート SOURCE.dvrescue.xml (dvrescue XML) または\n"
    "                    SOURCE.dvrescue.csv (フレームごとに一行) を各ソースの隣に書く (二回指定可)\n"
    "  --stop-on-error   複数のソースのとき、変換できなかった最初のソースで終える\n";
// Option names and placeholders such as {name} and {scene} stay untranslated, since the user has
// to type them exactly as shown.
constexpr const char* kUsageJapaneseScenes =
    "  --split-scenes    シーン (--info が示す録画ごと) ごとに 1 つのターゲットを書く。名前は\n"
    "                    \"{name} {date} {time}\" (録画日時がなければ \"{name} scene {scene}\") に形式の接尾辞、\n"
    "                    分割も形式どおり。ターゲットが入るディレクトリ (-o のもの、-r、またはソースのもの)\n"
    "                    に、既存のファイルと重ならない番号を付けて書く。ソースはすべてのシーンが成功した\n"
    "                    ときだけ削除する\n"
    "  --name PATTERN    --split-scenes のターゲットの名前: 文字と {name} (ソースの名前)、{date} (YYYY-MM-DD)、\n"
    "                    {time} (HH-MM-SS)、{tc} (タイムコード HH-MM-SS-FF)、{scene} (01 から)。いずれもシーンの\n"
    "                    最初のフレームのもの。--split-scenes を含む\n"
    "  --scenes LIST     --split-scenes のとき、これらのシーンだけ (--info と同じく 0 からの番号、例: 1,3-5)。\n"
    "                    --split-scenes を含む\n";
// --framemd5, --verify and --srt have no lines here: BatchUsage loads theirs from the string table
// and places them just before this piece, and the longer notes on them just after it.
constexpr const char* kUsageJapaneseOutput =
    "  --quiet           進行状況を表示しない\n"
    "  --info            変換せず、指定した各ファイル (コンテナ、ストリーム、録画日時とタイムコードの範囲、\n"
    "                    シーン、損傷) をすべてのフレームを読んで説明する\n"
    "  --json            --info と一緒に: ファイルごとのオブジェクトの JSON 配列を標準出力に出す\n"
    "  -0, --null        書いたファイルの名前を改行ではなく NUL バイトで区切る\n"
    "  --help            この説明を表示する\n"
    "  --version         バージョンを表示する\n"
    "  --                オプションの終わり: 以降の引数はすべてソースファイル\n"
    "\n"
    "オプションで答えのない質問は、標準入力が端末なら尋ね、そうでなければ「いいえ」とします。\n"
    "複数のソースは順に変換します。失敗したソースがあっても残りを変換し (--stop-on-error を除く)、最後に\n"
    "ソースごとに変換済み・不完全・失敗・未変換をまとめて示します。二回指定したファイルは一回だけ変換します。\n"
    "メッセージと進行状況は標準エラー出力へ、書いたファイル (ターゲット、分割ファイル、セグメントファイル)\n"
    "は一行に一つ標準出力へ出ます。ファイルは隣の一時的な名前で書き、変換が終わってから名前を変えます:\n"
    "失敗または取り消した変換は既存のファイルをそのまま残します。Ctrl-C、SIGTERM、SIGHUP で変換を取り消します。\n";
// The numbers are those of kBatchSucceeded, kBatchFailed and kBatchRefused in BatchConverter.h. A
// change to what ExitStatus returns has to be carried into this text and the English one.
constexpr const char* kUsageJapaneseStatus =
    "終了コード: 0 すべての変換が成功; 1 変換の失敗・不完全・取り消し、質問に「いいえ」、または指定した\n"
    "レポートか書いたファイルの一覧を書き出せなかった; 2 コマンドラインまたはソースが受け付けられなかった。\n"
    "--info のとき: 0 すべてのファイルを完全に読めた; 1 読めないファイルがあった (その理由とともに説明し、\n"
    "他のファイルも説明する)、レポートか説明を書き出せなかった; 2 コマンドラインが受け付けられなかった。\n";

// The tool's own refusals take the form of the command line's (kStrCommandLineParameter and
// kStrCommandLineValue): the parameter as given, then why, a text of the table or the system's reason.
LocalText Refusal(int id, const std::string& given, int why) { return LocalText(id, {given}).With(1, LocalText(why)); }
// For a reason that is already finished text, such as the one SystemErrorText gives for a
// directory. The overload above takes the id of a table string instead and sets it as argument 1.
LocalText Refusal(int id, const std::string& given, const std::string& why) { return LocalText(id, {given, why}); }

// "--report KIND" or "--report=KIND" at argv[*i]: the kind joins the options' reports once, or the refusal.
bool ParseReport(int argc, const char* const* argv, int* i, BatchOptions* options, LocalText* error)
{
    // The caller passes only "--report" itself or an argument that begins with "--report=", so
    // whatever is not the bare option must carry its value after the equals sign.
    const std::string arg = argv[*i];
    std::string kind;
    if (arg == "--report") {
        // The null test matters as much as the count, because a std::string must not be built from
        // a null pointer.
        if (*i + 1 >= argc || argv[*i + 1] == nullptr) {
            *error = Refusal(res::kStrCommandLineParameter, arg, res::kStrValueMissing);
            return false;
        }
        // Moving the caller's index past the value keeps the main loop from reading it again as an
        // argument. The next argument is taken whatever it looks like: "--report --info" gives the
        // kind "--info", which is then refused.
        kind = argv[++*i];
    } else {
        // "--report=" is nine characters long, so "--report=csv" gives "csv" and "--report=" gives
        // an empty kind, which gets its own refusal below.
        kind = arg.substr(9);
    }
    // The comparison is exact, so "XML" is refused. The message shows the option and value with a
    // space between them, even when they were given with an equals sign.
    if (kind != "xml" && kind != "csv") {
        *error = kind.empty() ? Refusal(res::kStrCommandLineValue, "--report", res::kStrValueEmpty)
                              : Refusal(res::kStrCommandLineValue, "--report " + kind, res::kStrReportKind);
        return false;
    }
    // Only the two known kinds get this far, so anything that is not "xml" is "csv".
    const ReportKind report = kind == "xml" ? ReportKind::DvRescueXml : ReportKind::FrameCsv;
    // A kind given twice is accepted but kept once, so its report is not asked for twice. The list
    // keeps the order of first mention: csv, xml, csv leaves csv, xml.
    if (std::find(options->reports.begin(), options->reports.end(), report) == options->reports.end())
        options->reports.push_back(report);
    return true;
}

// "--name PATTERN", "--scenes LIST" or their "=" forms at argv[*i]: the value joins the options, and
// asks for the split, or the refusal.
bool ParseSceneOption(int argc, const char* const* argv, int* i, BatchOptions* options, LocalText* error)
{
    // Both options share this path because they differ only in how the value is checked and where
    // it is stored.
    const std::string arg = argv[*i];
    // A prefix test is enough here, since the caller lets through only the two options and their
    // "=" forms. A longer word such as "--names" matches none of them and is refused in the main
    // loop.
    const bool name = arg.rfind("--name", 0) == 0;
    const std::string option = name ? "--name" : "--scenes";
    std::string value;
    if (arg == option) {
        if (*i + 1 >= argc || argv[*i + 1] == nullptr) {
            *error = Refusal(res::kStrCommandLineParameter, arg, res::kStrValueMissing);
            return false;
        }
        // Steps the caller's index over the value, as ParseReport does.
        value = argv[++*i];
    } else {
        // Skips the option and its equals sign: for "--scenes=1,3-5" the option has 8 characters,
        // so the value starts at position 9 and is "1,3-5".
        value = arg.substr(option.size() + 1);
    }
    // A selection is read here for its form; the scenes it names are the source's to judge.
    const bool valid = name ? IsScenePattern(value) : ParseSceneSelection(value, 1000000).has_value();
    // Nothing has been stored yet, so a refused value leaves the options as they were. An empty
    // value is reported as empty rather than as a bad pattern or selection.
    if (!valid) {
        *error = value.empty() ? Refusal(res::kStrCommandLineValue, option, res::kStrValueEmpty)
                               : Refusal(res::kStrCommandLineValue, option + " " + value,
                                         name ? res::kStrScenePattern : res::kStrSceneSelection);
        return false;
    }
    // A later --name or --scenes replaces the earlier value of the same option. The selection is
    // parsed with the same arguments as in the check above, which has already shown that a value
    // comes back.
    if (name)
        options->scenePattern = value;
    else
        options->sceneSelection = *ParseSceneSelection(value, 1000000);
    // Process hands the pattern and the selection to the job only when this flag is set, so
    // without it either value would be ignored.
    options->splitScenes = true;
    return true;
}

}  // namespace

// Sorts argv into the tool's own options, stored as fields, and everything else, which goes in
// order to options->arguments for the converter's command line. Options may stand anywhere among
// the arguments. The first refusal ends the parse with false and its reason in *error; *options
// may then be partly filled and must not be used. On success *error is not touched.
bool ParseBatchOptions(int argc, const char* const* argv, BatchOptions* options, LocalText* error)
{
    *options = BatchOptions{};
    // Set by the first "--" and not cleared again; from then on even "--quiet" is an ordinary
    // argument.
    bool ended = false;
    // True when the last argument passed on was a lone switch such as "-o", whose value is still
    // to come.
    bool awaitingValue = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as an empty string, which is passed on with the other arguments.
        const std::string arg = argv[i] ? argv[i] : "";
        // The "--" itself is passed on too, because the command line needs it to take later names
        // as files. DescribeBatchSources, which does not use that command line, drops the first
        // one itself.
        if (ended || arg == "--") {
            ended = true;
            options->arguments.push_back(arg);
            continue;
        }
        // Has to come before the next test: "-0" has a single dash and would otherwise be treated
        // as one of the command line's switches.
        if (arg == "-0" || arg == "--null") {
            options->nullSeparated = true;
            continue;
        }
        // Whatever does not begin with two dashes belongs to the converter's command line: source
        // names, its switches and their values.
        if (arg.rfind("--", 0) != 0) {
            // A switch the command line would not know is refused here, not dropped there; what follows
            // a lone switch is its value, which the command line judges itself.
            if (!awaitingValue && !arg.empty() && arg[0] == '-' && !IsCommandLineSwitch(arg.substr(1))) {
                *error = Refusal(res::kStrCommandLineParameter, arg, res::kStrUnknownOption);
                return false;
            }
            // For "-t 5", "-t" has two characters and sets the flag, and "5" clears it. For "-o
            // -x", "-x" is taken as the value and is not checked as a switch; the argument after
            // it is checked again. A double-dash option in between leaves the flag alone, so in
            // "-o --quiet out.avi" the name still counts as the value of "-o".
            awaitingValue = !awaitingValue && arg.size() == 2 && arg[0] == '-';
            options->arguments.push_back(arg);
            continue;
        }
        // The plain options match whole words and only switch a flag on, so repeating them or
        // changing their order makes no difference.
        if (arg == "--replace")
            options->replace = true;
        else if (arg == "--proceed")
            options->proceed = true;
        else if (arg == "--split")
            options->split = true;
        else if (arg == "--yes")
            options->replace = options->proceed = options->split = true;
        else if (arg == "--delete-sources")
            options->deleteSources = true;
        else if (arg == "--quiet")
            options->quiet = true;
        else if (arg == "--stop-on-error")
            options->stopOnError = true;
        else if (arg == "--framemd5")
            options->frameMd5 = true;
        else if (arg == "--verify")
            options->verify = true;
        else if (arg == "--srt")
            options->srt = true;
        else if (arg == "--help")
            options->help = true;
        else if (arg == "--version")
            options->version = true;
        else if (arg == "--report" || arg.rfind("--report=", 0) == 0) {
            // The index goes by address because the value may be the next argument; the same holds
            // for the scene options below.
            if (!ParseReport(argc, argv, &i, options, error)) return false;
        } else if (arg == "--info") {
            options->info = true;
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "--split-scenes") {
            options->splitScenes = true;
        } else if (arg == "--name" || arg.rfind("--name=", 0) == 0 || arg == "--scenes" ||
                   arg.rfind("--scenes=", 0) == 0) {
            if (!ParseSceneOption(argc, argv, &i, options, error)) return false;
        } else if (arg == "--locate" || arg.rfind("--locate=", 0) == 0) {
            std::string dir;
            if (arg == "--locate") {
                // As with --report, a missing or null next argument is refused before it is read.
                if (i + 1 >= argc || argv[i + 1] == nullptr) {
                    *error = Refusal(res::kStrCommandLineParameter, arg, res::kStrValueMissing);
                    return false;
                }
                dir = argv[++i];
            } else {
                // "--locate=" is nine characters long, so "--locate=/tapes" gives "/tapes".
                dir = arg.substr(9);
            }
            // Checking the directory during the parse turns a mistyped name into a refused command
            // line before any source is opened. Zero means the directory is accepted; any other
            // value is an error number that SystemErrorText puts into words.
            if (const int why = CConversionJob::DirectoryError(dir); why != 0) {
                const std::string given = dir.empty() ? "--locate" : "--locate " + dir;
                *error = dir.empty() ? Refusal(res::kStrCommandLineValue, given, res::kStrValueEmpty)
                                     : Refusal(res::kStrCommandLineValue, given, SystemErrorText(why));
                return false;
            }
            // Directories add up in the order given, and a repeated one is kept, unlike a repeated
            // report kind.
            options->locateDirectories.push_back(dir);
        } else {
            *error = Refusal(res::kStrCommandLineParameter, arg, res::kStrUnknownOption);
            return false;
        }
    }
    // Tested after the loop so that "--json --info" works as well as "--info --json".
    if (options->json && !options->info) {
        *error = Refusal(res::kStrCommandLineParameter, "--json", res::kStrJsonWithoutInfo);
        return false;
    }
    // An empty argument list is not refused here. RunBatchConverter does that after it has dealt
    // with --help and --version, which need no arguments.
    return true;
}

std::string BatchUsage()
{
    // Read once and passed to each call, so that the whole text is in one language.
    const Language language = CurrentLanguage();
    // For the constants in this file, any language other than Japanese falls back to English.
    const bool japanese = language == Language::Japanese;
    // The format list comes first as a string, which lets + append the character constants that
    // follow. The brackets around each choice are needed because ?: binds more loosely than +. The
    // order is what the user reads: formats, options, scenes, fixity and subtitle options, output,
    // notes, exit status.
    return FormatListHelp(language, japanese ? kUsageJapanese : kUsageEnglish, "") +
           (japanese ? kUsageJapaneseAfterFormats : kUsageEnglishAfterFormats) +
           (japanese ? kUsageJapaneseScenes : kUsageEnglishScenes) + LoadString(res::kStrHelpFrameMd5, language) +
           LoadString(res::kStrHelpVerify, language) + LoadString(res::kStrHelpSrt, language) +
           (japanese ? kUsageJapaneseOutput : kUsageEnglishOutput) + LoadString(res::kStrHelpFixity, language) +
           LoadString(res::kStrHelpSubtitles, language) + (japanese ? kUsageJapaneseStatus : kUsageEnglishStatus);
}
