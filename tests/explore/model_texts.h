// The texts the model expects, as the program must show them: CP932 in the
// host build, UTF-8 in the fuzz build, like the program's own literals.
#pragma once

namespace explore {

// The fuzz build's literals stay UTF-8: a wide box's first line, which the
// program widens from its literal, cannot be compared there.
inline constexpr bool kCp932Literals = sizeof("Ｒ") == 3;

inline const char kKeyPath[] = "Software\\TALVIK\\RONDELAY";
inline const char kVendorPath[] = "Software\\TALVIK";
inline const char kProgramName[] = "ＲＯＮＤＥＬＡＹ";
inline const char kNotFoundText[] = "ＭＩＤＩファイルが見つかりません";
inline const char kNotMidiText[] = "ＭＩＤＩファイルではありません";
inline const char kReadCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの読み込み）";
inline const char kWriteCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの書き込み）";
inline const char kDeleteCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの削除）";
inline const char kOpenError[] = "レジストリのオープンエラー";
inline const char kCloseError[] = "レジストリのクローズエラー";
inline const char kCannotWrite[] = "レジストリキーが書き込めません(";
inline const char kDeleteError[] = "レジストリの削除エラー";
inline const char kDeleted[] = "レジストリを削除しました";
inline const char kNoPopupMenu[] = "ＰＯＰＵＰメニューが作成できません";
inline const char kSelectTitle[] = "ＭＩＤＩファイル選択";
inline const char kSelectFolderTitle[] = "ＭＩＤＩファイル選択（ディレクトリモード）";
inline const char kSelectArchiveTitle[] = "ＭＩＤＩファイル選択（ＬＺＨファイル）";
inline const char kResumeCaption[] = "RONDELAY CONTINUE";
inline const char kResetCaption[] = "RONDELAY (TGINIT) ERROR)";
inline const char kUnknownError[] = "不明なエラー";
inline const char kNoAnswer[] = "実行中のＲＯＮＤＥＬＡＹが応答しません";
inline const char kElevated[] = "実行中のＲＯＮＤＥＬＡＹは管理者として動作しているため、"
                                "ファイルを渡せません";
inline const char kUnusableText[] = "ファイル名に扱えない文字があります";
inline const char kTooLongText[] = "ファイル名が長すぎます";
inline const char kResumeLabel[] = "続きから再生開始(&G)  ";
inline const char kStandardPort[] = "標準";
inline const char kNotConnected[] = "（未接続）";
inline const char kPortPrefix[] = "ポート ";
inline const char kMidiFilter[] = "MIDI ﾌｱｲﾙ *.mid";
inline const char kLzhFilter[] = "LZH ﾌｱｲﾙ *.lzh";
inline const char kAllFilter[] = "すべてのファイル *.*";

} // namespace explore
