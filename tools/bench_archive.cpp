// bench_archive.exe: times UNLHA32.DLL through its exports as the player calls them: the
// listing of an archive (open, find first and next over "*.MID", close) and the extraction
// of two of its entries into a block one byte larger than each.
//
// bench_archive ARCHIVE FIRST LAST ROUNDS
// Prints "entries N" and, for each of list, first and last, "<name> <median ms> <min ms>"
// over ROUNDS interleaved rounds. Exit code 1 on bad arguments, 2 when a call fails.

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef HANDLE(WINAPI* OpenArchiveProc)(HWND, LPCSTR, DWORD);
typedef int(WINAPI* CloseArchiveProc)(HANDLE);
typedef int(WINAPI* FindFirstProc)(HANDLE, LPCSTR, void*);
typedef int(WINAPI* FindNextProc)(HANDLE, void*);
typedef int(WINAPI* ExtractMemProc)(HWND, LPCSTR, LPBYTE, DWORD, void*, LPWORD, LPDWORD);

static OpenArchiveProc openArchive;
static CloseArchiveProc closeArchive;
static FindFirstProc findFirst;
static FindNextProc findNext;
static ExtractMemProc extractMem;

static const int MOST_ROUNDS = 101;
static LARGE_INTEGER frequency;

static double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

// Lists the archive; returns the entry count, or -1, and the sizes of the two named entries.
static int List(const char* archive, const char* first, const char* last, DWORD* sizes) {
    HANDLE h = openArchive(nullptr, archive, 0x800000);
    if (!h)
        return -1;
    BYTE record[560];
    int count = 0;
    for (int r = findFirst(h, "*.MID", record); r == 0; r = findNext(h, record)) {
        const char* name = reinterpret_cast<const char*>(record + 26);
        DWORD size;
        memcpy(&size, record, sizeof size);
        if (strcmp(name, first) == 0)
            sizes[0] = size;
        if (strcmp(name, last) == 0)
            sizes[1] = size;
        count++;
    }
    closeArchive(h);
    return count;
}

static int Extract(const char* archive, const char* entry, DWORD size, BYTE* block) {
    char command[600];
    snprintf(command, sizeof command, "-n \"%s\" \"%s\"", archive, entry);
    return extractMem(nullptr, command, block, size + 1, nullptr, nullptr, nullptr);
}

static int CompareDoubles(const void* a, const void* b) {
    double x = *static_cast<const double*>(a);
    double y = *static_cast<const double*>(b);
    return x < y ? -1 : x > y;
}

static void Print(const char* what, double* times, int rounds) {
    qsort(times, static_cast<size_t>(rounds), sizeof times[0], CompareDoubles);
    printf("%s %.3f %.3f\n", what, times[rounds / 2], times[0]);
}

template <typename Proc> static Proc EntryPoint(HMODULE library, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: bench_archive ARCHIVE FIRST LAST ROUNDS\n");
        return 1;
    }
    const char* archive = argv[1];
    int rounds = atoi(argv[4]);
    if (rounds < 1 || rounds > MOST_ROUNDS) {
        fprintf(stderr, "bench_archive: ROUNDS is 1 to %d\n", MOST_ROUNDS);
        return 1;
    }
    HMODULE library = LoadLibraryA("UNLHA32.DLL");
    if (!library) {
        fprintf(stderr, "bench_archive: UNLHA32.DLL not found\n");
        return 2;
    }
    openArchive = EntryPoint<OpenArchiveProc>(library, "UnlhaOpenArchive");
    closeArchive = EntryPoint<CloseArchiveProc>(library, "UnlhaCloseArchive");
    findFirst = EntryPoint<FindFirstProc>(library, "UnlhaFindFirst");
    findNext = EntryPoint<FindNextProc>(library, "UnlhaFindNext");
    extractMem = EntryPoint<ExtractMemProc>(library, "UnlhaExtractMem");
    if (!openArchive || !closeArchive || !findFirst || !findNext || !extractMem) {
        fprintf(stderr, "bench_archive: an entry point is missing\n");
        return 2;
    }
    QueryPerformanceFrequency(&frequency);
    DWORD sizes[2] = {0, 0};
    int count = List(archive, argv[2], argv[3], sizes);
    BYTE* block = static_cast<BYTE*>(malloc((sizes[0] > sizes[1] ? sizes[0] : sizes[1]) + 1));
    if (count < 0 || !block || Extract(archive, argv[2], sizes[0], block) != 0 ||
        Extract(archive, argv[3], sizes[1], block) != 0) {
        fprintf(stderr, "bench_archive: the archive or its entries cannot be read\n");
        return 2;
    }
    printf("entries %d\n", count);

    // The player lists once, then extracts entry after entry: each round does the same.
    static double listing[MOST_ROUNDS], first[MOST_ROUNDS], last[MOST_ROUNDS];
    for (int i = 0; i < rounds; i++) {
        LARGE_INTEGER t0, t1, t2, t3;
        QueryPerformanceCounter(&t0);
        int listed = List(archive, argv[2], argv[3], sizes);
        QueryPerformanceCounter(&t1);
        int r1 = Extract(archive, argv[2], sizes[0], block);
        QueryPerformanceCounter(&t2);
        int r2 = Extract(archive, argv[3], sizes[1], block);
        QueryPerformanceCounter(&t3);
        if (listed != count || r1 != 0 || r2 != 0) {
            fprintf(stderr, "bench_archive: round %d failed\n", i + 1);
            return 2;
        }
        listing[i] = Milliseconds(t0, t1);
        first[i] = Milliseconds(t1, t2);
        last[i] = Milliseconds(t2, t3);
    }
    Print("list", listing, rounds);
    Print("first", first, rounds);
    Print("last", last, rounds);
    free(block);
    return 0;
}
