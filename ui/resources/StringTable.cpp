// String table data. Texts keep their "%s"/"%d" placeholders and "&" mnemonics in both languages;
// "\r\n" are the line breaks of message texts.
#include "ui/resources/StringTable.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Looks up user-visible texts by number in one constant map whose entries carry both languages
// side by side, so an id means the same text in either. The language is taken from the process
// environment and read again on each lookup that names none, so nothing about it is cached here.
// FormatString builds on that lookup and works on its own copy of the text.
struct Entry {
    const char* english;
    const char* japanese;
};

// The map is built on the first call, which C++ makes thread-safe, and is constant from then on.
// The texts are string literals, so a pointer handed out stays valid until the program ends.
const std::map<int, Entry>& Table()
{
    static const std::map<int, Entry> table = {
        {104, {"Converting", "変換中"}},
        {111, {"The file could not be converted properly.", "ファイルを正しく変換できませんでした。"}},
        {112, {"The file was converted successfully.", "ファイルは正常に変換されました。"}},
        {113, {"Do you want to replace the existing file ?", "既存のファイルを置き換えますか?"}},
        {118, {"The file conversion was canceled.", "ファイルの変換はキャンセルされました。"}},
        {119,
         {"There is not sufficient space for your target AVI.\r\nIt is suggested to select another destination "
          "location.\r\nDo you want to proceed anyway ?",
          "出力先の AVI に十分な空き容量がありません。\r\n別の保存先を選択することをお勧めします。\r\nこのまま続行しますか?"}},
        {126, {"Converting %d/%d", "変換中 %d/%d"}},
        {128,
         {"The target file system does not allow to write the AVI as one file.\r\nDo you want to split the AVI into "
          "multiple parts ?",
          "出力先のファイルシステムでは AVI を 1 つのファイルとして書き込めません。\r\nAVI を複数のファイルに分割しますか?"}},
        {129,
         {"The target file system can not be recognized.\r\nIt is possible that the file system does not allow to "
          "write the AVI as one file.\r\nDo you want to split the AVI into multiple parts ?",
          "出力先のファイルシステムを認識できません。\r\nこのファイルシステムでは AVI を 1 つのファイルとして書き込めない可能性が"
          "あります。\r\nAVI を複数のファイルに分割しますか?"}},
        {131, {"The Reference File could not be opened.", "参照ファイルを開けませんでした。"}},
        {132, {"Unexpected Data in Reference File.", "参照ファイルに予期しないデータがあります。"}},
        {133, {"Error in Reading Reference File.", "参照ファイルの読み込み中にエラーが発生しました。"}},
        {134, {"The Reference File could not be created.", "参照ファイルを作成できませんでした。"}},
        {135, {"The Reference File could not be wriiten.", "参照ファイルに書き込めませんでした。"}},
        {136,
         {"Error in File Conversion. Your Source file might not be compatible.",
          "ファイルの変換中にエラーが発生しました。ソースファイルに互換性がない可能性があります。"}},
        {137, {"A DirectShow Error occured.", "メディア処理でエラーが発生しました。"}},
        {138,
         {"Your destination AVI has not been written completely. Please verify the result before deleting the source "
          "file.",
          "出力先の AVI は完全には書き込まれていません。ソースファイルを削除する前に結果を確認してください。"}},
        {144,
         {"Your reference AVI references to an invalid file.\r\nDo you want to locate the original reference source ?",
          "参照 AVI が無効なファイルを参照しています。\r\n元の参照ソースの場所を指定しますか?"}},
        {146, {"Total Data Size", "総データサイズ"}},
    };
    return table;
}

// Only the first two characters count, in lower case: "ja", "ja_JP.UTF-8" and "ja:en" match,
// "en:ja" does not.
bool StartsWithJa(const char* v) { return v && std::strncmp(v, "ja", 2) == 0; }

}  // namespace

Language CurrentLanguage()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable with a value decides alone, even when it is not Japanese: LANGUAGE=de
        // with LANG=ja_JP.UTF-8 gives English, because LANG is never reached.
        if (v && *v) return StartsWithJa(v) ? Language::Japanese : Language::English;
    }
    return Language::English;
}

const char* LoadString(int id, Language language)
{
    const auto& table = Table();
    auto it = table.find(id);
    // An empty text instead of null lets callers build a std::string from the result without a
    // check, as FormatString does.
    if (it == table.end()) return "";
    return language == Language::Japanese ? it->second.japanese : it->second.english;
}

std::vector<int> StringIds()
{
    std::vector<int> ids;
    for (const auto& [id, entry] : Table()) ids.push_back(id);
    return ids;
}

std::string FormatString(int id, const std::string& arg)
{
    std::string text = LoadString(id);
    // The argument goes in as plain text and is not scanned afterwards, so a path that itself
    // contains "%s" or a percent sign comes through unchanged. Only the first placeholder is
    // filled.
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}
