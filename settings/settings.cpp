// The settings store: loads, saves by group and deletes the program's key.
#include "settings/settings.h"

#include "services/player_state.h"
#include "services/shell_services.h"
#include "song/text.h"

static const char keyPath[] = "Software\\TALVIK\\RONDELAY";
static const char vendorKeyPath[] = "Software\\TALVIK";

static const char loadCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの読み込み）";
static const char saveCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの書き込み）";
static const char deleteCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの削除）";

static void ShowRegistryError(HWND window, const char* text, const char* caption) {
    ShowBox(window, text, caption, MB_OK | MB_ICONERROR);
}

// The reads ask for no type and ignore every error. A value that does not fit
// leaves the buffer undefined, so a field takes only what a successful read
// delivered, and a text is always terminated within its field.
static LONG ReadNumberValue(HKEY key, const char* name, DWORD* field) {
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG result =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    if (result == ERROR_SUCCESS)
        *field = value;
    return result;
}

static LONG ReadTextValue(HKEY key, const char* name, char* field, DWORD fieldSize = PATH_SIZE) {
    char text[PATH_SIZE] = {0};
    DWORD size = fieldSize;
    LONG result =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    if (result == ERROR_SUCCESS) {
        text[fieldSize - 1] = 0;
        CopyText(field, fieldSize, text);
    }
    return result;
}

static void ShowWriteError(HWND window, const char* caption, const char* name) {
    char text[64] = "レジストリキーが書き込めません(";
    AppendText(text, sizeof text, name);
    AppendText(text, sizeof text, ")");
    ShowRegistryError(window, text, caption);
}

// The error box of an earlier value is a modal wait: once the session has
// ended in it and Shutdown has run, the values left are not written.
static int WriteNumberValue(HWND window, HKEY key, const char* caption, const char* name,
                            DWORD number) {
    if (player.programEnd == EndDone)
        return 0;
    if (RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof number) == ERROR_SUCCESS)
        return 1;
    ShowWriteError(window, caption, name);
    return 0;
}

static int WriteTextValue(HWND window, HKEY key, const char* caption, const char* name,
                          const char* text) {
    if (player.programEnd == EndDone)
        return 0;
    if (RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       TextLength(text) + 1) == ERROR_SUCCESS)
        return 1;
    ShowWriteError(window, caption, name);
    return 0;
}

int LoadSettings(HWND window) {
    HKEY key;
    DWORD disposition = 0;
    // A reload that cannot open the key leaves the record as it was: the
    // tray icon, among others, follows useTray.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        ShowRegistryError(window, "レジストリのオープンエラー", loadCaption);
        return 0;
    }
    // The port routing values are not cleared: when missing they keep what
    // the record held.
    settings.dirPlay = 0;
    settings.loopPlay = 0;
    settings.resetEachSong = 0;
    settings.keepPriority = 0;
    settings.useTray = 0;
    settings.contLine = 0;
    settings.archiveMode = 0;
    settings.lastDir[0] = 0;
    settings.contDir[0] = 0;
    // A missing device name is none: the port is used by its number.
    settings.nameGS[0] = 0;
    settings.nameXG[0] = 0;
    settings.nameOther[0] = 0;
    if (disposition == REG_OPENED_EXISTING_KEY) {
        ReadNumberValue(key, "DIRPLAY", &settings.dirPlay);
        ReadNumberValue(key, "LOOPPLAY", &settings.loopPlay);
        ReadNumberValue(key, "INIT", &settings.resetEachSong);
        ReadNumberValue(key, "PRI", &settings.keepPriority);
        ReadNumberValue(key, "TRAY", &settings.useTray);
        ReadNumberValue(key, "DIST", &settings.routePorts);
        ReadNumberValue(key, "GS", &settings.portGS);
        ReadNumberValue(key, "XG", &settings.portXG);
        ReadNumberValue(key, "ETC", &settings.portOther);
        ReadNumberValue(key, "CONTLINE", &settings.contLine);
        ReadNumberValue(key, "LZH", &settings.archiveMode);
        ReadTextValue(key, "CONTDIR", settings.contDir);
        ReadTextValue(key, "DIR", settings.lastDir);
        ReadTextValue(key, "GSNAME", settings.nameGS, MAXPNAMELEN);
        ReadTextValue(key, "XGNAME", settings.nameXG, MAXPNAMELEN);
        ReadTextValue(key, "ETCNAME", settings.nameOther, MAXPNAMELEN);
    }
    if (RegCloseKey(key) != ERROR_SUCCESS) {
        ShowRegistryError(window, "レジストリのクローズエラー", loadCaption);
        return 0;
    }
    return 1;
}

// Options saves at work: one waits in a write error's box, where a failed
// start may reload the record.
static int optionsSaves;

static void KeepOptions(const Settings& chosen) {
    settings.dirPlay = chosen.dirPlay;
    settings.loopPlay = chosen.loopPlay;
    settings.resetEachSong = chosen.resetEachSong;
    settings.keepPriority = chosen.keepPriority;
    settings.routePorts = chosen.routePorts;
    settings.portGS = chosen.portGS;
    settings.portXG = chosen.portXG;
    settings.portOther = chosen.portOther;
    CopyText(settings.nameGS, MAXPNAMELEN, chosen.nameGS);
    CopyText(settings.nameXG, MAXPNAMELEN, chosen.nameXG);
    CopyText(settings.nameOther, MAXPNAMELEN, chosen.nameOther);
}

int ReloadSettings(HWND window) {
    // A stored TRAY that differs (its save failed) or cannot be read would
    // leave the icon in the tray with the status shown on the window, and
    // Shutdown would not remove it.
    const Settings before = settings;
    const int r = LoadSettings(window);
    settings.useTray = before.useTray;
    // The reload undoes what a failed start changed; inside an Options save
    // the options still to be written are the user's, not the stored ones.
    if (optionsSaves > 0)
        KeepOptions(before);
    return r;
}

int SaveSettings(HWND window, int group) {
    // Nothing is written into a key that the user has just deleted, nor on
    // the way out once Shutdown has run. A handler that is at work when the
    // user closes the program still saves the position it moved.
    if (player.programEnd == SettingsDeleted || player.programEnd == EndDone)
        return 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        ShowRegistryError(window, "レジストリのオープンエラー", saveCaption);
        return 0;
    }
    switch (group) {
    case SETTINGS_OPTIONS:
        optionsSaves++;
        WriteNumberValue(window, key, saveCaption, "DIRPLAY", settings.dirPlay);
        WriteNumberValue(window, key, saveCaption, "LOOPPLAY", settings.loopPlay);
        WriteNumberValue(window, key, saveCaption, "INIT", settings.resetEachSong);
        WriteNumberValue(window, key, saveCaption, "PRI", settings.keepPriority);
        WriteNumberValue(window, key, saveCaption, "TRAY", settings.useTray);
        WriteNumberValue(window, key, saveCaption, "DIST", settings.routePorts);
        WriteNumberValue(window, key, saveCaption, "GS", settings.portGS);
        WriteNumberValue(window, key, saveCaption, "XG", settings.portXG);
        WriteNumberValue(window, key, saveCaption, "ETC", settings.portOther);
        WriteTextValue(window, key, saveCaption, "GSNAME", settings.nameGS);
        WriteTextValue(window, key, saveCaption, "XGNAME", settings.nameXG);
        WriteTextValue(window, key, saveCaption, "ETCNAME", settings.nameOther);
        optionsSaves--;
        break;
    case SETTINGS_POSITION:
        WriteNumberValue(window, key, saveCaption, "CONTLINE", settings.contLine);
        break;
    case SETTINGS_SOURCE:
        WriteTextValue(window, key, saveCaption, "CONTDIR", settings.contDir);
        WriteTextValue(window, key, saveCaption, "DIR", settings.lastDir);
        WriteNumberValue(window, key, saveCaption, "LZH", settings.archiveMode);
        break;
    default: break;
    }
    if (RegCloseKey(key) != ERROR_SUCCESS) {
        ShowRegistryError(window, "レジストリのクローズエラー", saveCaption);
        return 0;
    }
    return 1;
}

void SaveSequence(HWND window) {
    SaveSettings(window, SETTINGS_SOURCE);
    SaveSettings(window, SETTINGS_POSITION);
}

int DeleteSettings(HWND window) {
    if (RegDeleteKeyA(HKEY_CURRENT_USER, keyPath) != ERROR_SUCCESS) {
        ShowRegistryError(window, "レジストリの削除エラー", deleteCaption);
        return 0;
    }
    // Another product of the vendor may still keep its key here; then the
    // vendor key stays.
    RegDeleteKeyA(HKEY_CURRENT_USER, vendorKeyPath);
    return 1;
}
