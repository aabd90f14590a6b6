// String table data. Texts keep their "%s"/"%d" placeholders and "&" mnemonics in both languages (the
// Japanese ones in the usual "(&X)" form); "\r\n" are the line breaks of message texts.
#include "resources/StringTable.h"

#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Turns a numeric string id into finished text in English or Japanese. A table built once holds
// one row per id with both texts. Language choice comes from the environment, unless the caller
// passes a language. LoadString does the lookup, and each formatting function copies its result
// and replaces placeholders from left to right. Arguments are matched by position alone, so the
// two texts of a row must have the same placeholders in the same order. An unknown id gives an
// empty text all the way through, not an error.
struct Entry {
    // Also the text used for a language value other than Japanese. It must not be null, because
    // the formatting functions build a std::string straight from this pointer, which is undefined
    // for null.
    const char* english;
    // A row written with just one text would still compile and leave this pointer null, which goes
    // wrong when the row is formatted in Japanese. Text that is the same in both languages is
    // therefore written out twice, as in the kStrFindings row.
    const char* japanese;
};

// Hands out a reference to one shared map, so a lookup copies no rows. The map is filled on the
// first call and not during program start-up, so code that runs in another file's static
// initialisation can already ask for a text.
const std::map<int, Entry>& Table()
{
    // C++ initialises a local static once, even when several threads make the first call together,
    // and the const map is not changed after that. The map sorts by id, so rows may stand in
    // whatever order reads best. Each id may have one row: a second row with the same number
    // compiles, but only one of the two is kept. Constants that are aliases, such as
    // kStrFirstFilterError (131, the same as kStrReferenceOpen), must therefore not get rows of
    // their own.
    static const std::map<int, Entry> table = {
        {res::kStrAboutMenu, {"&About Zelmar...", "Zelmar のバージョン情報(&A)..."}},
        {res::kStrConverting, {"Converting", "変換中"}},
        {res::kStrSourceNotConvertible,
         {"The source file can not be converted by this application.",
          "このソースファイルは、このアプリケーションでは変換できません。"}},
        {res::kStrKdvAvi1Description,
         {"Korvast DV AVI type 1.\r\nThis file is compatible with all major Video Editing applications.\r\nFile size "
          "is limited to less than 1GB.",
          "Korvast DV AVI タイプ 1。\r\nこのファイルは主要なビデオ編集アプリケーションのすべてと互換性があります。\r\n"
          "ファイルサイズは 1GB 未満に制限されます。"}},
        {res::kStrKdvReferenceDescription,
         {"Korvast DV Reference AVI\r\nThis file is compatible with all major Video Editing applications.\r\nThis file "
          "can not be moved on the hard drive!\r\nFile size is unlimited\r\n",
          "Korvast DV リファレンス "
          "AVI\r\nこのファイルは主要なビデオ編集アプリケーションのすべてと互換性があります。\r\n"
          "このファイルはハードディスク上で移動できません!\r\nファイルサイズに制限はありません\r\n"}},
        {res::kStrKdvAvi2Description,
         {"Korvast DV AVI type 2, using the Korvast Codec.\r\nThis AVI can not be used for Korvast Video Editing "
          "applications.\r\nFile size is unlimited.",
          "Korvast コーデックを使う Korvast DV AVI タイプ 2。\r\nこの AVI は Korvast のビデオ編集アプリケーションでは"
          "使用できません。\r\nファイルサイズに制限はありません。"}},
        {res::kStrMsdvAvi1Description,
         {"Microsoft DV AVI type 1.\r\nFile size is limited to less than 1GB.",
          "Microsoft DV AVI タイプ 1。\r\nファイルサイズは 1GB 未満に制限されます。"}},
        {res::kStrMsdvAvi2Description,
         {"Microsoft DV AVI type 2.\r\nFile size is unlimited.",
          "Microsoft DV AVI タイプ 2。\r\nファイルサイズに制限はありません。"}},
        {res::kStrConvertFailed,
         {"The file could not be converted properly.", "ファイルを正しく変換できませんでした。"}},
        {res::kStrConvertedOne, {"The file was converted successfully.", "ファイルは正常に変換されました。"}},
        {res::kStrReplaceQuestion, {"Do you want to replace the existing file?", "既存のファイルを置き換えますか?"}},
        {res::kStrKdvAvi1Radio, {"&Korvast Edit compatible AVI (AVI 1)", "Korvast Edit 互換 AVI (AVI 1)(&K)"}},
        {res::kStrKdvAvi1MultipleRadio,
         {"Multiple &Korvast Edit comp. AVIs (AVI 1)", "複数の Korvast Edit 互換 AVI (AVI 1)(&K)"}},
        {res::kStrMsdvAvi1Radio, {"Microsoft DV (AVI &1)", "Microsoft DV (AVI 1)(&1)"}},
        {res::kStrMsdvAvi1MultipleRadio,
         {"Multiple Microsoft DV AVIs (AVI &1)", "複数の Microsoft DV AVI (AVI 1)(&1)"}},
        {res::kStrCancelled, {"The file conversion was canceled.", "ファイルの変換はキャンセルされました。"}},
        {res::kStrSpaceQuestion,
         {"There is not sufficient space for your target AVI.\r\nIt is suggested to select another destination "
          "location.\r\nDo you want to proceed anyway?",
          "出力先の AVI "
          "に十分な空き容量がありません。\r\n別の保存先を選択することをお勧めします。\r\nこのまま続行しますか?"}},
        {res::kStrCommandLineErrors, {"Error in command line parameters.", "コマンドラインの引数にエラーがあります。"}},
        {res::kStrCommandLineParameter,
         {"Error in command line parameter %s: %s", "コマンドラインの引数 %s にエラーがあります: %s"}},
        {res::kStrMultipleSelected, {"Multiple AVIs selected.", "複数の AVI が選択されています。"}},
        {res::kStrTargetAviLabel, {"Target AVI :", "出力先 AVI :"}},
        {res::kStrTargetRootLabel, {"Target Root :", "出力先フォルダー :"}},
        {res::kStrSelectTargetDirectory, {"Select Target Directory", "出力先フォルダーの選択"}},
        {res::kStrConvertingCount, {"Converting %d/%d", "変換中 %d/%d"}},
        {res::kStrSelectionError,
         {"Error in Selection of Source File.", "ソースファイルの選択でエラーが発生しました。"}},
        {res::kStrSplitQuestion,
         {"The target file system does not allow to write the AVI as one file.\r\nDo you want to split the AVI into "
          "multiple parts?",
          "出力先のファイルシステムでは AVI を 1 つのファイルとして書き込めません。\r\nAVI "
          "を複数のファイルに分割しますか?"}},
        {res::kStrUnknownFsQuestion,
         {"The target file system can not be recognized.\r\nIt is possible that the file system does not allow to "
          "write the AVI as one file.\r\nDo you want to split the AVI into multiple parts?",
          "出力先のファイルシステムを認識できません。\r\nこのファイルシステムでは AVI を 1 "
          "つのファイルとして書き込めない可能性が"
          "あります。\r\nAVI を複数のファイルに分割しますか?"}},
        {res::kStrCommandLineValue,
         {"Error in command line parameter %s: %s", "コマンドラインの引数 %s にエラーがあります: %s"}},
        {res::kStrReferenceOpen,
         {"The Reference File could not be opened.", "リファレンスファイルを開けませんでした。"}},
        {res::kStrReferenceData,
         {"Unexpected Data in Reference File.", "リファレンスファイルに予期しないデータがあります。"}},
        {res::kStrReferenceRead,
         {"Error in Reading Reference File.", "リファレンスファイルの読み込み中にエラーが発生しました。"}},
        {res::kStrReferenceCreate,
         {"The Reference File could not be created.", "リファレンスファイルを作成できませんでした。"}},
        {res::kStrReferenceWrite,
         {"The Reference File could not be written.", "リファレンスファイルに書き込めませんでした。"}},
        {res::kStrConversionError,
         {"Error in File Conversion. Your Source file might not be compatible.",
          "ファイルの変換中にエラーが発生しました。ソースファイルに互換性がない可能性があります。"}},
        {res::kStrGraphError, {"A media error occurred.", "メディアのエラーが発生しました。"}},
        {res::kStrIncomplete,
         {"Your destination AVI has not been written completely. Please verify the result before deleting the source "
          "file.",
          "出力先の AVI は完全には書き込まれていません。ソースファイルを削除する前に結果を確認してください。"}},
        {res::kStrDeleteQuestion,
         {"Do you want to delete the following files:\r\n\r\n%s\r\n", "次のファイルを削除しますか:\r\n\r\n%s\r\n"}},
        {res::kStrDeleteSourcesCheck, {"&Delete Source AVIs on Exit", "終了時にソース AVI をすべて削除する(&D)"}},
        {res::kStrDeleteSourceCheck, {"&Delete Source AVI on Exit", "終了時にソース AVI を削除する(&D)"}},
        {res::kStrConvertedAll,
         {"The files have been converted successfully.", "すべてのファイルが正常に変換されました。"}},
        {res::kStrNotDeleted, {"The file\r\n%s\r\ncould not be deleted.", "ファイル\r\n%s\r\nを削除できませんでした!"}},
        {res::kStrLocateQuestion,
         {"Your reference AVI references to an invalid file.\r\nDo you want to locate the original reference source?",
          "リファレンス AVI が無効なファイルを参照しています。\r\n元のリファレンスソースの場所を指定しますか?"}},
        {res::kStrSourceFileNotConvertible,
         {"The source file\r\n%s\r\ncan not be converted by this application.",
          "ソースファイル\r\n%s\r\nは、このアプリケーションでは変換できません。"}},
        {res::kStrTotalDataSize, {"Total Data Size", "総データサイズ"}},
        {res::kStrDvFlavourRefused,
         {"The source file holds %s video, which this application can not convert.",
          "このソースファイルの映像は %s で、このアプリケーションでは変換できません。"}},
        {res::kStrNoAudio, {"no audio", "音声なし"}},
        {res::kStrWrongExtension,
         {"only .avi, .dv and .dif files can be converted", "変換できるのは .avi、.dv、.dif ファイルだけです"}},
        {res::kStrNotAviOrDv,
         {"the file is neither an AVI file nor a DV stream",
          "このファイルは AVI ファイルでも DV ストリームでもありません"}},
        {res::kStrAviHeadersDamaged,
         {"the AVI file's headers are missing or damaged", "AVI ファイルのヘッダーが欠けているか壊れています"}},
        {res::kStrNoVideo, {"the file holds no video", "このファイルには映像がありません"}},
        {res::kStrVideoNotDv, {"its video is %s, not DV", "映像は %s で、DV ではありません"}},
        {res::kStrNoDvFrames, {"the file holds no DV frames", "このファイルには DV フレームがありません"}},
        {res::kStrDvAudioUnavailable,
         {"The audio of this DV source can not be read: the DV audio decoder could not be loaded.\r\n%s",
          "DV 音声デコーダーを読み込めなかったため、この DV ソースの音声を読み取れません。\r\n%s"}},
        {res::kStrFileRemovedByOthers,
         {"the file being written was removed by another program",
          "書き込み中のファイルが別のプログラムによって削除されました"}},
        {res::kStrFileReplacedByOthers,
         {"the file being written was replaced by another program",
          "書き込み中のファイルが別のプログラムによって置き換えられました"}},
        {res::kStrFileChangedByOthers,
         {"the file being written was cut or emptied by another program",
          "書き込み中のファイルが別のプログラムによって切り詰められたか空にされました"}},
        {res::kStrNothingWritten,
         {"Nothing of this conversion was written; existing files are as they were.",
          "この変換では何も書き込まれていません。既存のファイルは元のままです。"}},
        {res::kStrTargetFallback,
         {"The folder %s can not be written to (%s); the target goes to %s instead.",
          "フォルダー %s に書き込めないため (%s)、出力先を %s にします。"}},
        {res::kStrWrittenFileChanged,
         {"the converted file is no longer the file that was written",
          "変換したファイルが書き込んだときのファイルではなくなっています"}},
        {res::kStrSourceKept,
         {"The source %s is kept: its target lies in the temporary folder %s, which the system may empty.",
          "ソース %s は削除しません。出力先がシステムによって消去されることのある一時フォルダー %s にあるためです。"}},
        {res::kStrValueMissing, {"the value is missing", "値がありません"}},
        {res::kStrValueDue, {"the value of %s was expected here", "ここには %s の値が必要です"}},
        {res::kStrValueEmpty, {"the value is empty", "値が空です"}},
        {res::kStrGivenTwice, {"it is given more than once", "二回以上指定されています"}},
        {res::kStrFormatNumber, {"the format is a number from 0 to 5", "形式は 0 から 5 までの数字です"}},
        {res::kStrOneTargetFile,
         {"a target file takes one source; several sources go into a directory given with -r",
          "出力先ファイルに変換できるソースは 1 つです。複数のソースは -r で指定するフォルダーに変換します"}},
        {res::kStrUnknownOption, {"unknown option", "不明なオプションです"}},
        {res::kStrNothingToConvert,
         {"no source to convert (see --help)", "変換するソースがありません (--help を参照)"}},
        {res::kStrNotConvertedList, {"These sources were not converted:", "次のソースは変換されていません:"}},
        {res::kStrConvertedSome,
         {"Some of the files have been converted successfully.", "一部のファイルが正常に変換されました。"}},
        {res::kStrSummaryConverted, {"converted: %s", "変換済み: %s"}},
        {res::kStrSummaryIncomplete, {"incomplete: %s", "不完全: %s"}},
        {res::kStrSummaryFailed, {"failed: %s", "失敗: %s"}},
        {res::kStrSummaryNotConverted, {"not converted: %s", "未変換: %s"}},
        {res::kStrListNotWritten,
         {"The list of the files written could not be written to standard output: %s",
          "書いたファイルの一覧を標準出力に書き出せませんでした: %s"}},
        {res::kStrTargetIsSource, {"the target is the source", "出力先がソースと同じファイルです"}},
        {res::kStrSegmentPathTooLong,
         {"the path is too long for a reference record, which holds at most 259 bytes",
          "パスが長すぎてリファレンスレコードに入りません (最大 259 バイト)"}},
        {res::kStrShorterThanFrame,
         {"the file is shorter than one DV frame", "このファイルは DV フレーム 1 つ分より短いです"}},
        {res::kStrFrameRateDamaged,
         {"the frame rate in the video stream's header is damaged",
          "映像ストリームのヘッダーにあるフレームレートが壊れています"}},
        {res::kStrFallbackTried,
         {"The temporary folder %s was tried in its place and could not take the file either.",
          "代わりに一時フォルダー %s も試しましたが、そこにもファイルを作成できませんでした。"}},
        {res::kStrReportNotWritten, {"The report %s can not be written (%s).", "レポート %s を書き込めません (%s)。"}},
        {res::kStrReportNotOurs,
         {"a file that is not a Zelmar report has that name",
          "その名前のファイルがあり、Zelmar のレポートではありません"}},
        {res::kStrReportKind, {"the report is xml or csv", "レポートは xml か csv です"}},
        {res::kStrScenesUnread,
         {"The scenes of the source could not be read, so it was not split.",
          "ソースのシーンを読み取れなかったため、分割しませんでした。"}},
        {res::kStrNoSuchScene,
         {"The scenes chosen are not all in the source, which has %s scenes numbered from 0.",
          "選んだシーンの一部がソースにありません。ソースのシーンは %s 個で、0 から番号が付いています。"}},
        {res::kStrSplitScenesCheck, {"&One file per scene", "シーンごとに 1 ファイル(&O)"}},
        {res::kStrSceneNamesLine, {"Files: %s", "ファイル: %s"}},
        {res::kStrSceneNamesWaiting,
         {"Files: named once the scenes are read", "ファイル: シーンを読み取ってから名前を付けます"}},
        {res::kStrSceneSelection,
         {"scenes are numbers and ranges from 0, such as 1,3-5", "シーンは 0 からの番号と範囲です (例: 1,3-5)"}},
        {res::kStrScenePattern,
         {"a name is made of text and {name} {date} {time} {tc} {scene}",
          "名前は文字と {name} {date} {time} {tc} {scene} でできています"}},
        {res::kStrSceneNamesSeveral,
         {"Files: one per scene of each source, named %s", "ファイル: 各ソースのシーンごとに 1 つ、名前は %s"}},
        {res::kStrSourceFilter,
         {"DV Files (*.avi;*.dv;*.dif)|*.avi;*.dv;*.dif|AVI Files (*.avi)|*.avi||",
          "DV ファイル (*.avi;*.dv;*.dif)|*.avi;*.dv;*.dif|AVI ファイル (*.avi)|*.avi||"}},
        {res::kStrAviFilter, {"AVI Files (*.avi)|*.avi||", "AVI ファイル (*.avi)|*.avi||"}},
        {res::kStrNoDisplay,
         {"no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set (zelmar-convert converts "
          "without a window)",
          "ウィンドウを開くディスプレイがありません: DISPLAY も WAYLAND_DISPLAY も設定されていません "
          "(zelmar-convert はウィンドウなしで変換します)"}},
        {res::kStrDisplayUnavailable,
         {"the window can not be opened on the display %s (zelmar-convert converts without a window)",
          "ディスプレイ %s にウィンドウを開けません (zelmar-convert はウィンドウなしで変換します)"}},
        {res::kStrKdvReferenceRadio, {"Korvast &Reference AVI", "Korvast リファレンス AVI(&R)"}},
        {res::kStrKdvAvi2Radio, {"Pre&miere compatible Korvast AVI (AVI 2)", "Premiere 互換 Korvast AVI (AVI 2)(&M)"}},
        {res::kStrMsdvAvi2Radio, {"Microsoft DV (AVI &2)", "Microsoft DV (AVI 2)(&2)"}},
        {res::kStrRawDvRadio, {"&DV stream (.dv)", "DV ストリーム (.dv)(&D)"}},
        {res::kStrRawDvGroup, {"Without a container", "コンテナなし"}},
        {res::kStrRawDvDescription,
         {"The DV frames one after another, byte for byte (.dv).\r\nAudio only as the frames carry it.",
          "DV フレームをそのまま順に並べます (.dv)。\r\n音声はフレームに含まれるものだけです。"}},
        {res::kStrRawDvNoFrameAudio,
         {"its DV frames carry no audio (their audio blocks are empty), so a DV stream (.dv) would lose audio "
          "stream %s; convert it to an AVI format",
          "DV フレームに音声が含まれていない (音声ブロックが空) ため、DV ストリーム (.dv) では音声ストリーム %s "
          "が失われます。AVI 形式に変換してください"}},
        {res::kStrRawDvOtherAudio,
         {"audio stream %s is not the audio its DV frames carry (dubbed or edited, from frame %s on), so a DV "
          "stream (.dv) would lose it; convert it to an AVI format",
          "音声ストリーム %s は DV フレームに含まれる音声と異なる (アフレコまたは編集、フレーム %s 以降) ため、"
          "DV ストリーム (.dv) では失われます。AVI 形式に変換してください"}},
        {res::kStrRawDvNoDecoder,
         {"its audio cannot be compared with the audio its DV frames carry: %s",
          "音声を DV フレームに含まれる音声と比較できません: %s"}},
        {res::kStrDamageStream, {"stream %s", "ストリーム %s"}},
        {res::kStrDamageVideoStream, {"video stream %s", "映像ストリーム %s"}},
        {res::kStrDamageAudioStream, {"audio stream %s", "音声ストリーム %s"}},
        {res::kStrDamageListMisnamed,
         {"%s: header damaged ('%s' for its stream list), read as it stands",
          "%s: ヘッダーが壊れています (ストリームリストが '%s')。そのまま読み込みました"}},
        {res::kStrDamageRecoveredFromFrames,
         {"%s: header damaged, recovered as %s from its frames",
          "%s: ヘッダーが壊れています。フレームから %s として復元しました"}},
        {res::kStrDamageRecoveredFromFormat,
         {"%s: header damaged, recovered as %s from its format",
          "%s: ヘッダーが壊れています。フォーマット情報から %s として復元しました"}},
        {res::kStrDamageRecoveredFromChunks,
         {"%s: header damaged, recovered as %s from its chunks",
          "%s: ヘッダーが壊れています。チャンクから %s として復元しました"}},
        {res::kStrDamagePcm, {"%s Hz %s-bit %s PCM", "%s Hz %s ビット %s PCM"}},
        {res::kStrDamageMono, {"mono", "モノラル"}},
        {res::kStrDamageStereo, {"stereo", "ステレオ"}},
        {res::kStrDamageChannels, {"%s-channel", "%s チャンネル"}},
        {res::kStrDamageLostUntold,
         {"%s: header damaged and its chunks do not tell what it holds; its %s",
          "%s: ヘッダーが壊れていて、チャンクからも中身がわかりません。このストリームの %s"}},
        {res::kStrDamageLostNotDv,
         {"%s: header damaged and its chunks are no DV frames; its %s",
          "%s: ヘッダーが壊れていて、チャンクは DV フレームではありません。このストリームの %s"}},
        {res::kStrDamageLostUntimed,
         {"%s: header damaged and no video frames time its chunks; its %s",
          "%s: ヘッダーが壊れていて、チャンクの時間を決める映像フレームがありません。このストリームの %s"}},
        {res::kStrDamageLostRate,
         {"%s: header damaged and its %s bytes per second of video time match no DV audio format; its %s",
          "%s: ヘッダーが壊れていて、映像の時間あたり毎秒 %s バイトはどの DV 音声形式にも合いません。"
          "このストリームの %s"}},
        {res::kStrDamageChunkLost, {"%s chunk is lost", "%s 個のチャンクが失われます"}},
        {res::kStrDamageChunksLost, {"%s chunks are lost", "%s 個のチャンクが失われます"}},
        {res::kStrDamageNoStreamHeader,
         {"stream %s has no stream header that could be read; its %s",
          "ストリーム %s には読み取れるストリームヘッダーがありません。このストリームの %s"}},
        {res::kStrDamageRiffWrapped,
         {"RIFF size short of the file (wrapped); read to the end of the file",
          "RIFF のサイズがファイルより小さくなっています (桁あふれ)。ファイルの終わりまで読み込みました"}},
        {res::kStrDamageRiffShort,
         {"RIFF size short of its chunks, which go on after zeros at byte %s; read to the end of the file",
          "RIFF のサイズがチャンクより小さく、チャンクはバイト %s のゼロの後にも続いています。"
          "ファイルの終わりまで読み込みました"}},
        {res::kStrDamageFrame, {"%s frame", "%s フレーム"}},
        {res::kStrDamageFrames, {"%s frames", "%s フレーム"}},
        {res::kStrDamageNoIndex,
         {"no index; %s read from the movi list", "インデックスがありません。movi リストから %s を読み込みました"}},
        {res::kStrDamageIndexDamaged,
         {"index damaged at frame %s; %s recovered from the movi list",
          "インデックスがフレーム %s で壊れています。movi リストから %s を復元しました"}},
        {res::kStrDamageIndexEnds,
         {"index ends at frame %s; %s recovered from the movi list",
          "インデックスがフレーム %s で終わっています。movi リストから %s を復元しました"}},
        {res::kStrDamageZeros,
         {"%s bytes of zeros between chunks at byte %s skipped",
          "チャンクの間の %s バイトのゼロ (バイト %s) を読み飛ばしました"}},
        {res::kStrDamageZeroBlocks,
         {"%s blocks of zeros between chunks (%s bytes, the first at byte %s) skipped",
          "チャンクの間の %s か所のゼロ (%s バイト、最初はバイト %s) を読み飛ばしました"}},
        {res::kStrDamageEmptyGap,
         {"%s empty chunks from frame %s: a gap, not repeated",
          "%s 個の空のチャンク (フレーム %s から) は欠落区間として扱い、繰り返しません"}},
        {res::kStrDamageShortGap,
         {"%s empty or short chunks from frame %s: a gap, not repeated",
          "%s 個の空または短いチャンク (フレーム %s から) は欠落区間として扱い、繰り返しません"}},
        {res::kStrDamageMoreGap,
         {"%s more gap (%s chunks) likewise", "同様の欠落区間がさらに %s か所 (%s チャンク) あります"}},
        {res::kStrDamageMoreGaps,
         {"%s more gaps (%s chunks) likewise", "同様の欠落区間がさらに %s か所 (%s チャンク) あります"}},
        {res::kStrDamageGapAudio,
         {"the audio inside it (%s s) is kept, so the sound after it runs %s s late",
          "欠落区間の中の音声 (%s 秒) は残すため、その後の音声は %s 秒遅れます"}},
        {res::kStrDamageGapsAudio,
         {"the audio inside them (%s s in all) is kept, so the sound after them runs late",
          "欠落区間の中の音声 (合計 %s 秒) は残すため、その後の音声は遅れます"}},
        {res::kStrDamageOtherSystemFrame,
         {"1 frame of the other TV system (%s) at frame %s is not converted: the frame before it stands in",
          "もう一方のテレビ方式 (%s) のフレーム 1 個 (フレーム %s) は変換しません。前のフレームで置き換えます"}},
        {res::kStrDamageOtherSystemFrames,
         {"%s frames of the other TV system (%s) from frame %s are not converted: the frame before each stands in",
          "もう一方のテレビ方式のフレーム %s 個 (%s、フレーム %s から) は変換しません。それぞれ前のフレームで"
          "置き換えます"}},
        {res::kStrDamageRepeatedFrame,
         {"%s dropped frame repeats the frame before it", "%s 個の欠落フレームは前のフレームを繰り返します"}},
        {res::kStrDamageRepeatedFrames,
         {"%s dropped frames repeat the frame before them", "%s 個の欠落フレームは前のフレームを繰り返します"}},
        {res::kStrDamageUnreadableChunk,
         {"%s chunk cannot be read and is lost", "%s 個のチャンクは読み取れず、失われます"}},
        {res::kStrDamageUnreadableChunks,
         {"%s chunks cannot be read and are lost", "%s 個のチャンクは読み取れず、失われます"}},
        {res::kStrDamageBlockSize,
         {"audio block size %s contradicts the chunks; %s-byte blocks used",
          "音声のブロックサイズ %s がチャンクと合いません。%s バイトのブロックを使います"}},
        {res::kStrDamageUncarried,
         {"stream %s (%s) cannot be converted and is left out", "ストリーム %s (%s) は変換できないため除外します"}},
        {res::kStrDamageAudio, {"audio", "音声"}},
        {res::kStrDamageMp3Audio, {"MP3 audio", "MP3 音声"}},
        {res::kStrDamageAudioFormat, {"audio of format 0x%s", "形式 0x%s の音声"}},
        {res::kStrDamageVideoOf, {"video %s", "映像 %s"}},
        {res::kStrDamageVideo, {"video", "映像"}},
        {res::kStrDamageRawSkipped,
         {"%s bytes at byte %s hold no whole DV frame and are skipped",
          "%s バイト (バイト %s から) には完全な DV フレームがないため、読み飛ばしました"}},
        {res::kStrDamageRawSkippedPlaces,
         {"%s bytes in %s places hold no whole DV frame and are skipped, the first at byte %s",
          "%s バイト (%s か所、最初はバイト %s) には完全な DV フレームがないため、読み飛ばしました"}},
        {res::kStrDamageCutFrame, {"%s frame cut short is lost", "途中で切れた %s 個のフレームは失われます"}},
        {res::kStrDamageCutFrames, {"%s frames cut short are lost", "途中で切れた %s 個のフレームは失われます"}},
        {res::kStrDamageEndsInFrame,
         {"the file ends inside frame %s (%s of %s bytes)",
          "ファイルはフレーム %s の途中で終わっています (%s / %s バイト)"}},
        {res::kStrDamageWholeFrame, {"%s whole frame read", "完全なフレームを %s 個読み込みました"}},
        {res::kStrDamageWholeFrames, {"%s whole frames read", "完全なフレームを %s 個読み込みました"}},
        {res::kStrDamagePartLost, {"%s, the part frame is lost", "%s。途中までのフレームは失われます"}},
        {res::kStrChunkContradicts,
         {"the chunk at byte %s does not hold what the index says; the frame before it stands in its place",
          "バイト %s のチャンクはインデックスが示す内容と一致しません。代わりに前のフレームを使いました"}},
        {res::kStrFindings, {"%s; %s", "%s; %s"}},
        {res::kStrInfoContainer, {"Container: %s", "コンテナ: %s"}},
        {res::kStrInfoType2Avi, {"type-2 AVI", "タイプ 2 AVI"}},
        {res::kStrInfoType1Avi, {"type-1 AVI", "タイプ 1 AVI"}},
        {res::kStrInfoReferenceAvi, {"reference AVI", "リファレンス AVI"}},
        {res::kStrInfoRawDv, {"raw DV", "生の DV"}},
        {res::kStrInfoVideo, {"Video: %s, %s, %s frames, %s", "映像: %s、%s、%s フレーム、%s"}},
        {res::kStrInfoNoFourcc, {"no FOURCC", "FOURCC なし"}},
        {res::kStrInfoAspect, {"Aspect: %s", "アスペクト比: %s"}},
        {res::kStrInfoAspectChanges, {"%s, changing within the source", "%s (ソースの途中で変わります)"}},
        {res::kStrInfoAudioStream,
         {"Audio stream %s: format %s, %s Hz, %s bits, %s channels",
          "音声ストリーム %s: 形式 %s、%s Hz、%s ビット、%s チャンネル"}},
        {res::kStrInfoNoAudioStream, {"Audio: none", "音声: なし"}},
        {res::kStrInfoRecorded, {"Recorded: %s to %s", "録画日時: %s から %s"}},
        {res::kStrInfoTimecode, {"Timecode: %s to %s", "タイムコード: %s から %s"}},
        {res::kStrInfoNotRecorded, {"not recorded", "記録なし"}},
        {res::kStrInfoScenes, {"Scenes: %s", "シーン: %s"}},
        {res::kStrInfoScene,
         {"scene %s: frame %s, %s frames, recorded %s, timecode %s",
          "シーン %s: フレーム %s から %s フレーム、録画日時 %s、タイムコード %s"}},
        {res::kStrInfoDamage, {"Damage: %s", "損傷: %s"}},
        {res::kStrInfoNoDamage, {"Damage: none", "損傷: なし"}},
        {res::kStrInfoConcealed, {"Frames with concealed video: %s", "映像が補われたフレーム: %s"}},
        {res::kStrInfoAudioErrors, {"Frames with audio errors: %s", "音声エラーのあるフレーム: %s"}},
        {res::kStrInfoDropped, {"Dropped frames: %s", "欠落したフレーム: %s"}},
        {res::kStrInfoReadFailed,
         {"the frames from frame %s on could not be read", "フレーム %s 以降のフレームを読み取れませんでした"}},
        {res::kStrJsonWithoutInfo, {"only together with --info", "--info と一緒にだけ使えます"}},
        {res::kStrTapeRecorded, {"Recorded %s to %s, scenes: %s", "録画 %s から %s、シーン: %s"}},
        {res::kStrTapeUndated, {"No recording date, scenes: %s", "録画日時なし、シーン: %s"}},
        {res::kStrTapeTimecode, {"Timecode %s to %s", "タイムコード %s から %s"}},
        {res::kStrTapeNoTimecode, {"No timecode", "タイムコードなし"}},
        {res::kStrInfoNoRecording, {"Recorded: none", "録画日時: なし"}},
        {res::kStrInfoNoTimecode, {"Timecode: none", "タイムコード: なし"}},
        {res::kStrTapeDamage,
         {"Damage: %s frames with concealed video, %s with audio errors, %s dropped",
          "損傷: 映像を補ったフレーム %s、音声エラーのフレーム %s、欠落したフレーム %s"}},
        {res::kStrTapeReading, {"Reading the frames...", "フレームを読み取っています..."}},
        {res::kStrTapeLines, {"%s\r\n%s", "%s\r\n%s"}},
        {res::kStrTapeUnreadable, {"The frames could not all be read.", "フレームをすべては読み取れませんでした。"}},
        {res::kStrScenesChosen, {"%s of %s scenes chosen", "%s / %s シーンを選択"}},
        {res::kStrSceneDamaged, {"%s frames", "%s フレーム"}},
        {res::kStrScenesNone, {"The frames hold no scenes.", "フレームにシーンがありません。"}},
        {res::kStrScenesUnreadable,
         {"The frames could not all be read: the scenes read so far are listed.",
          "フレームをすべては読み取れませんでした。読み取れたシーンだけを示します。"}},
        {res::kStrInfoNotWritten,
         {"The description could not be written to standard output: %s", "説明を標準出力に書き出せませんでした: %s"}},
        {res::kStrHelpFrameMd5,
         {"  --framemd5        write TARGET.framemd5 beside each target file: the frame checksums of its\n"
          "                    packets, as ffmpeg's framemd5 of a stream copy gives them\n",
          "  --framemd5        各ターゲットファイルの隣に TARGET.framemd5 を書く: ffmpeg の framemd5 がストリーム\n"
          "                    コピーで出すのと同じ、パケットごとのチェックサム\n"}},
        {res::kStrHelpVerify,
         {"  --verify          read every target back and compare each frame and audio chunk with what was read\n"
          "                    from the source\n",
          "  --verify          すべてのターゲットを読み戻し、各フレームと音声チャンクを\n"
          "                    ソースから読んだものと比べる\n"}},
        {res::kStrHelpFixity,
         {"A framemd5 report is put in place after its target; one that cannot be written is said, and the\n"
          "conversion stands (exit status 1). A target that does not read back equal fails its conversion and names\n"
          "the first frame that differs; with --verify, --delete-sources deletes only sources whose targets read\n"
          "back equal.\n",
          "framemd5 レポートはターゲットの後に置きます。書き込めなかったときはその旨を示し、変換結果はそのままです\n"
          "(終了コード 1)。読み戻したターゲットが一致しなければその変換は失敗とし、最初に異なるフレームを示します。\n"
          "--verify と --delete-sources を一緒に指定すると、ターゲットが一致したソースだけを削除します。\n"}},
        {res::kStrHelpSrt,
         {"  --srt             write TARGET.srt beside each target file: its frames' recording date and time as\n"
          "                    subtitles that change each second\n",
          "  --srt             各ターゲットファイルの隣に TARGET.srt を書く: フレームの録画日時を、一秒ごとに\n"
          "                    変わる字幕として\n"}},
        {res::kStrHelpSubtitles,
         {"A subtitle file is put in place after its target, as a framemd5 report is; a target none of whose\n"
          "frames has a recording date gets none, which is said.\n",
          "字幕ファイルは framemd5 レポートと同じくターゲットの後に置きます。録画日時のあるフレームがひとつもない\n"
          "ターゲットには書かず、その旨を示します。\n"}},
        {res::kStrSubtitlesNotWritten,
         {"The subtitle file could not be written; the conversion stands.",
          "字幕ファイルを書き込めませんでした。変換結果はそのままです。"}},
        {res::kStrSubtitlesUndated,
         {"No frame of %s has a recording date: no subtitle file was written for it.",
          "%s には録画日時のあるフレームがありません: 字幕ファイルは書きませんでした。"}},
        {res::kStrVerified,
         {"verified: %s frames and %s audio bytes equal", "検証済み: %s フレームと音声 %s バイトが一致しました"}},
        {res::kStrVerifyFailed,
         {"The converted file does not read back as it was written: it differs from its source.",
          "変換したファイルを読み戻すと、書き込んだ内容と一致しません: ソースと異なります。"}},
        {res::kStrVerifyFrameDiffers, {"frame %s differs from the source", "フレーム %s がソースと異なります"}},
        {res::kStrVerifyAudioDiffers,
         {"the audio of frame %s differs from the source", "フレーム %s の音声がソースと異なります"}},
        {res::kStrVerifyUnreadable, {"cannot be read back as an AVI file", "AVI ファイルとして読み戻せません"}},
        {res::kStrVerifyStreams,
         {"does not hold the streams that were written", "書き込んだとおりのストリームがありません"}},
        {res::kStrFrameMd5NotWritten,
         {"The framemd5 report could not be written; the conversion stands.",
          "framemd5 レポートを書き込めませんでした。変換結果はそのままです。"}},
        {res::kStrDigestsIncomplete,
         {"the digests taken during the conversion are incomplete", "変換中に取ったダイジェストが不完全です"}},
        {res::kStrRecordOffTheChain,
         {"a record points at byte %s, where no frame chunk starts (every chunk of this file is %s bytes)",
          "レコードはバイト %s を指していますが、そこから始まるフレームチャンクはありません (このファイルのチャンクは"
          "どれも %s バイトです)"}},
        {res::kStrRecordPastTheEnd,
         {"a record points at byte %s, but the file of %s bytes holds no whole frame chunk there",
          "レコードはバイト %s を指していますが、%s バイトのファイルのそこには完全なフレームチャンクがありません"}},
        {res::kStrChunkNotAFrame,
         {"the chunk at byte %s is no DV frame of %s bytes (its id is %s, its length %s)",
          "バイト %s のチャンクは %s バイトの DV フレームではありません (ID は %s、長さは %s)"}},
        {res::kStrChunkHeaderUnreadable,
         {"the chunk header at byte %s could not be read", "バイト %s のチャンクヘッダーを読み取れませんでした"}},
        {res::kStrNotASegmentName,
         {"its name does not end in a segment number (such as .000), so it is not read as a segment file",
          "名前がセグメント番号 (.000 など) で終わっていないため、セグメントファイルとして読み込みません"}},
        {res::kStrFrameNotWhole,
         {"the frame at byte %s could not be read whole", "バイト %s のフレームを完全には読み取れませんでした"}},
    };
    // The reference stays valid after the return because the map has static storage. It is
    // destroyed at program exit, so destructors of other static objects should not count on
    // looking up texts.
    return table;
}

// Compares at most two bytes and is case-sensitive. "ja", "ja_JP.UTF-8" and the list "ja:en"
// match, while "JA" and "en:ja" do not. A value of one letter, such as "j", simply fails, since
// strncmp stops at the terminating zero and does not read past it. The argument must not be null.
bool StartsWithJa(const char* v) { return std::strncmp(v, "ja", 2) == 0; }

}  // namespace

// Reads the environment again on every call and keeps nothing, so a change to the variables shows
// in the next text asked for. Code that builds one message from several texts should call this
// once and pass the result on, so that the parts can't end up in different languages.
Language CurrentLanguage()
{
    // The order is the precedence: the first variable with a value decides and the later ones are
    // not looked at. With LANGUAGE unset, LC_ALL=C and LANG=ja_JP.UTF-8 the answer is English,
    // because LC_ALL comes before LANG. LANGUAGE comes first even when LC_ALL is C, so LANGUAGE=ja
    // with LC_ALL=C gives Japanese.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The pointer belongs to the C library, and a later getenv or a change of the environment
        // may invalidate it. It is examined at once and not stored.
        const char* v = std::getenv(name);
        // The null test has to come before the dereference, since getenv returns null for an unset
        // variable. A variable set to an empty string counts as unset and the search goes on. Any
        // other value ends the search even if it is not Japanese, so LANGUAGE=de with
        // LANG=ja_JP.UTF-8 gives English and does not fall through to LANG.
        if (v && *v) return StartsWithJa(v) ? Language::Japanese : Language::English;
    }
    // Reached when all four variables are unset or empty, as can happen for a process started with
    // a bare environment.
    return Language::English;
}

// The result points into a string literal, so the caller must neither free nor change it and may
// keep it for as long as the program runs. Placeholders and "&" mnemonics are still in it. The
// formatting functions below rely on it not being null for an id without a row.
const char* LoadString(int id, Language language)
{
    const auto& table = Table();
    // find is used because the table is const: operator[] is not available on a const map, and on
    // a changeable one it would insert an empty row for each unknown id.
    auto it = table.find(id);
    // An empty literal instead of null lets callers build a std::string from the result without a
    // check. The cost is that a forgotten row shows up as a blank text and not as a failure.
    if (it == table.end()) return "";
    // Only Japanese is tested for, so a further Language value would get the English text until
    // this line and the rows learn about it.
    return language == Language::Japanese ? it->second.japanese : it->second.english;
}

// Gives the ids in ascending order and without duplicates, because it walks a std::map by key. The
// list holds the ids that have a row, so a constant without a row is missing from it. The caller
// owns the returned vector, and changing it leaves the table as it was.
std::vector<int> StringIds()
{
    std::vector<int> ids;
    // The binding is by reference, so a row is not copied on the way; just the integer key goes
    // into the vector.
    for (const auto& [id, entry] : Table()) ids.push_back(id);
    return ids;
}

// Passes the environment's language to the overload with three arguments, which does the work. The
// language is worked out on each call, so a caller that already holds a Language should use the
// other overload, both to save the lookups and to stay consistent with its other texts.
std::string FormatString(int id, const std::string& arg) { return FormatString(id, arg, CurrentLanguage()); }

// Fills the first "%s" and leaves later ones standing, so it suits texts with a single
// placeholder. For example kStrSummaryFailed in English is "failed: %s"; the placeholder is found
// at offset 8, and the argument "a.avi" gives "failed: a.avi". Texts with two or more
// placeholders, such as kStrTapeTimecode, need FormatStrings.
std::string FormatString(int id, const std::string& arg, Language language)
{
    // Copies the literal into a string of its own, since the replacement below changes it in place
    // and the table's text must stay as it is.
    std::string text = LoadString(id, language);
    const size_t at = text.find("%s");
    // The check is needed because replace throws std::out_of_range for the position npos. A text
    // without "%s", or the empty text of an unknown id, comes back unchanged and the argument is
    // dropped without a sign. The argument is inserted as plain characters, so a "%s" inside a
    // file name stays as it is.
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

namespace {

// Replaces the "%s" placeholders in turn with the elements of args, which may be whatever range of
// std::string a caller has. Too few arguments leave the remaining "%s" visible in the result, and
// surplus arguments are ignored. This is plain replacement and not printf: "%d" is left untouched
// and "%%" is not reduced to "%".
template <typename Args> std::string Fill(int id, const Args& args, Language language)
{
    std::string text = LoadString(id, language);
    // Offset in bytes from which the next placeholder is searched. Everything before it is
    // finished text. Bytes, not characters, are the right unit here, because find, replace and
    // size all count them, also in Japanese text.
    size_t from = 0;
    for (const std::string& arg : args) {
        const size_t at = text.find("%s", from);
        // Without this exit, surplus arguments would reach replace with npos and throw. It also
        // ends the loop at once for an unknown id, whose text is empty.
        if (at == std::string::npos) break;
        // The 2 is the length of "%s". An empty argument just removes the placeholder.
        text.replace(at, 2, arg);
        // Continues behind the inserted argument, so that a "%s" within it is not taken for a
        // placeholder. Take kStrCommandLineParameter in English with the arguments "-%s" and
        // "unknown option": the first goes in at offset 32 and the search resumes at 35, which
        // finds the real second placeholder at 37. Searching from the start again would hit offset
        // 33, inside the first argument, and put the reason there.
        from = at + arg.size();
    }
    return text;
}

}  // namespace

// Takes the arguments in the order of the placeholders. With kStrScenesChosen in English, {"2",
// "5"} turns "%s of %s scenes chosen" into "2 of 5 scenes chosen". There is no check that the
// number of arguments fits the text, so changing the placeholders of a row means changing its
// callers too.
std::string FormatStrings(int id, std::initializer_list<std::string> args, Language language)
{
    // The strings of the initializer list live until the caller's full expression ends, which is
    // long enough because the result is a string of its own and keeps no reference to them.
    return Fill(id, args, language);
}

// Builds a text whose placeholders may be filled by other table texts. Slot i takes phrases[i]
// when that is present and not empty, otherwise args[i]. Because the phrases are rendered here, in
// the language passed in, one LocalText can be shown in either language without parts of the
// other. For kStrDamageNoIndex with the phrase kStrDamageFrames and its argument "1200", English
// gives "no index; 1200 frames read from the movi list".
std::string Render(const LocalText& text, Language language)
{
    // Answers before the table is consulted, so an empty LocalText renders as an empty string
    // whatever its id is.
    if (text.Empty()) return {};
    std::string rendered = LoadString(text.id, language);
    // Plays the same part as in Fill, and matters more here: a rendered phrase can still contain
    // an unfilled "%s" of its own, which must not take the next argument of the outer text.
    size_t from = 0;
    // Runs to the longer of the two lists, since either may be the shorter one. With args {"500"}
    // and an empty phrase followed by a kStrDamageFrames phrase, the loop needs two rounds
    // although there is a single argument. Both lists share the index, so a phrase for the second
    // placeholder needs an empty entry before it.
    for (size_t i = 0; i < std::max(text.args.size(), text.phrases.size()); ++i) {
        const size_t at = rendered.find("%s", from);
        // Entries beyond the last placeholder are left out without a sign, and phrases among them
        // are not rendered at all.
        if (at == std::string::npos) break;
        // The size test must come first, as indexing past the end of phrases is undefined. An
        // empty phrase means that the slot belongs to args, not that it should be blank.
        const bool phrase = i < text.phrases.size() && !text.phrases[i].Empty();
        // Recurses once per level of nesting, so a phrase may hold phrases itself, as when
        // kStrFindings joins two findings. For kStrDamageIndexDamaged with the lists described
        // above, slot 0 gives "500" and slot 1 gives, say, "1200 frames". A slot covered by the
        // loop but filled by neither list becomes an empty string, so its "%s" disappears; a
        // placeholder beyond both lists stays visible.
        const std::string arg = phrase ? Render(text.phrases[i], language) : i < text.args.size() ? text.args[i] : "";
        rendered.replace(at, 2, arg);
        // Steps over the whole rendered phrase, not just the two characters it replaced. In the
        // kStrDamageNoIndex example the placeholder is at 10 and "1200 frames" has 11 characters,
        // so the search resumes at 21.
        from = at + arg.size();
    }
    return rendered;
}

// The counterpart for texts with "%d", such as kStrConvertingCount: {3, 12} makes "Converting
// %d/%d" into "Converting 3/12". The two kinds of placeholder don't mix: a "%s" is not filled
// here, so numbers for a text written with "%s" must be turned into strings and given to
// FormatStrings.
std::string FormatNumbers(int id, std::initializer_list<int> numbers, Language language)
{
    std::string text = LoadString(id, language);
    size_t from = 0;
    for (int n : numbers) {
        // In the example the first "%d" is at 11; after "3" is put in, the search resumes at 12
        // and finds the second at 13.
        const size_t at = text.find("%d", from);
        // As with the string versions, surplus numbers are dropped and a text without "%d" is
        // returned unchanged.
        if (at == std::string::npos) break;
        // Gives plain decimal digits with a leading minus for negative values and no grouping of
        // thousands, the same in both languages. Kept in a variable because its length is needed
        // again to move the search on.
        const std::string digits = std::to_string(n);
        text.replace(at, 2, digits);
        from = at + digits.size();
    }
    return text;
}
