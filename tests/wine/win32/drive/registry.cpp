// rondelay-drive: values and keys under HKEY_CURRENT_USER, the player's key unless another
// is named.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/player.h"
#include "tests/wine/win32/wire.h"

#include <stdio.h>
#include <string.h>

// A value command's key and value name.
struct ValuePlace {
    char keyPath[512];
    char name[256];
};

// The player's key unless "--key PATH" is given last; then exactly positional arguments,
// the first (if any) the value's name.
static int ParseValuePlace(Args* args, int positional, ValuePlace* place) {
    if (args->count >= 2 && strcmp(args->items[args->count - 2], "--key") == 0) {
        if (!TextArgument(args->items[args->count - 1], place->keyPath, sizeof place->keyPath)) {
            return 0;
        }
        args->count -= 2;
    } else {
        strcpy(place->keyPath, PLAYER_KEY);
    }
    return args->count == positional &&
           (positional == 0 || TextArgument(args->items[0], place->name, sizeof place->name));
}

// The key commands' one optional argument, the key's path; fallback without it.
static int ParseKeyPath(Args args, const char* fallback, char* keyPath, int size) {
    if (args.count == 0) {
        strcpy(keyPath, fallback);
        return 1;
    }
    return args.count == 1 && TextArgument(args.items[0], keyPath, size);
}

// Prints a value as one line under the given name. A REG_DWORD whose size is not 4 is not read as
// a number but shown as raw bytes under "type-4", so that a wrongly stored value can be seen.
static void PrintValue(const char* name, DWORD type, const BYTE* data, DWORD size) {
    char key[300];
    if (type == REG_DWORD && size == 4) {
        DWORD number;
        // Copied out rather than read through a cast pointer, since a byte buffer promises no
        // alignment for a DWORD.
        memcpy(&number, data, 4);
        printf("%s dword %lu\n", name, static_cast<unsigned long>(number));
        return;
    }
    // A text's stored length counts the terminator; show exactly what is stored.
    if (type == REG_SZ) {
        sprintf(key, "%s sz", name);
    } else {
        sprintf(key, "%s type-%lu", name, static_cast<unsigned long>(type));
    }
    // The text "abc" stored with its terminator has 4 bytes and shows as 61626300; stored without
    // it, as 616263.
    PrintHex(key, reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// Shared by the set commands. It prints "set" and returns the exit code, so a caller can return
// its result directly.
static int SetValue(const ValuePlace* place, DWORD type, const void* data, DWORD size) {
    HKEY key;
    // Opens the key, or creates it along with the missing keys above it, so a test can set a value
    // before the player has ever made its key.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, place->keyPath, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                        NULL) != ERROR_SUCCESS) {
        return Fail(EXIT_FAILED, "RegCreateKeyEx failed");
    }
    LONG result = RegSetValueExA(key, place->name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        return Fail(EXIT_FAILED, "RegSetValueEx failed");
    }
    printf("set\n");
    return EXIT_OK;
}

// Prints a value, or "missing" with exit code 0: absence is an answer that a test may be waiting
// for, not a failure.
int CmdRegGet(Args args) {
    ValuePlace place;
    if (!ParseValuePlace(&args, 1, &place)) {
        return EXIT_USAGE;
    }
    BYTE data[2048];
    // The query takes the buffer's room from size and puts the stored length there, which
    // PrintValue then needs.
    DWORD size = sizeof data;
    DWORD type = 0;
    HKEY key;
    LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, place.keyPath, 0, KEY_READ, &key);
    if (result == ERROR_SUCCESS) {
        result = RegQueryValueExA(key, place.name, NULL, &type, data, &size);
        RegCloseKey(key);
    } else {
        // A key that cannot be opened is reported just like an absent value, whatever the reason.
        result = ERROR_FILE_NOT_FOUND;
    }
    if (result == ERROR_FILE_NOT_FOUND) {
        // The name is echoed as it was typed, so one given as "x:" with hex comes back in that
        // form.
        printf("%s missing\n", args.items[0]);
    } else if (result != ERROR_SUCCESS) {
        return Fail(EXIT_FAILED, "RegQueryValueEx failed");
    } else {
        PrintValue(args.items[0], type, data, size);
    }
    return EXIT_OK;
}

// Prints "key missing" or "key present", then one line for each value, numbered by the registry's
// own index and not sorted. Subkeys are not entered.
int CmdRegDump(Args args) {
    ValuePlace place;
    if (!ParseValuePlace(&args, 0, &place)) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, place.keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        printf("key missing\n");
        return EXIT_OK;
    }
    printf("key present\n");
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Both sizes are set anew in each round, because the call overwrites them with the lengths
        // it found; kept from a short value, they would leave too little room for a longer one.
        DWORD nameSize = sizeof name;
        BYTE data[2048];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, NULL, &type, data, &size) != ERROR_SUCCESS) {
            break;
        }
        // Names are shown in hex, as texts are elsewhere, so that spaces or CP932 bytes in them
        // cannot break up the line. nameSize does not count the terminator.
        char hexName[520];
        for (DWORD i = 0; i < nameSize; ++i) {
            sprintf(hexName + 2 * i, "%02x", static_cast<unsigned char>(name[i]));
        }
        hexName[2 * nameSize] = 0;
        // No line end here: PrintValue completes the line. A dword 5 named "Vol" gives "value
        // 566f6c dword 5".
        printf("value ");
        PrintValue(hexName, type, data, size);
    }
    RegCloseKey(key);
    return EXIT_OK;
}

// Takes NAME NUMBER, with an optional "--key PATH" last.
int CmdRegSetDword(Args args) {
    ValuePlace place;
    long value = 0;
    if (!ParseValuePlace(&args, 2, &place) || !NumberArgument(args.items[1], &value)) {
        return EXIT_USAGE;
    }
    // A negative number wraps to its unsigned form: -1 is stored as 4294967295.
    DWORD number = static_cast<DWORD>(value);
    return SetValue(&place, REG_DWORD, &number, 4);
}

int CmdRegSetSz(Args args) {
    ValuePlace place;
    char text[1024];
    if (!ParseValuePlace(&args, 2, &place) || !TextArgument(args.items[1], text, sizeof text)) {
        return EXIT_USAGE;
    }
    // The terminator is counted in the stored size, as REG_SZ data is meant to have it: "abc" is
    // stored as 4 bytes, an empty text as 1.
    return SetValue(&place, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1));
}

// reg-delete-value NAME: an absent key or value is fine.
int CmdRegDeleteValue(Args args) {
    ValuePlace place;
    if (!ParseValuePlace(&args, 1, &place)) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, place.keyPath, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        LONG result = RegDeleteValueA(key, place.name);
        RegCloseKey(key);
        // Not finding the value is the state the caller wants, so a test can clean up without
        // knowing what is there.
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            return Fail(EXIT_FAILED, "RegDeleteValue failed");
        }
    }
    printf("deleted\n");
    return EXIT_OK;
}

// reg-delete-tree [PATH]: removes a key under HKCU with everything below it; an absent
// key is fine. Without a path: the vendor key.
int CmdRegDeleteTree(Args args) {
    char keyPath[512];
    if (!ParseKeyPath(args, VENDOR_KEY, keyPath, sizeof keyPath)) {
        return EXIT_USAGE;
    }
    LONG result = RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
    if (result == ERROR_SUCCESS) {
        // The key itself may be gone already after the tree call. This call then reports
        // ERROR_FILE_NOT_FOUND, which passes below, so either way the key ends up removed.
        result = RegDeleteKeyA(HKEY_CURRENT_USER, keyPath);
    }
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
        return Fail(EXIT_FAILED, "RegDeleteTree failed");
    }
    printf("deleted\n");
    return EXIT_OK;
}

// reg-key [PATH]: whether a key exists, and how many subkeys and values it holds.
int CmdRegKey(Args args) {
    char keyPath[512];
    if (!ParseKeyPath(args, PLAYER_KEY, keyPath, sizeof keyPath)) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        // As in reg-dump, a missing key is an answer and exits with 0; the caller has to read the
        // line, not the exit code.
        printf("key missing\n");
        return EXIT_OK;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    // Only the two counts are asked for. They cover the key's direct children, not the levels
    // below.
    RegQueryInfoKeyA(key, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL);
    RegCloseKey(key);
    printf("key present subkeys %lu values %lu\n", static_cast<unsigned long>(subkeys),
           static_cast<unsigned long>(values));
    return EXIT_OK;
}
