// Song inspection over small hand-made files: result, title and class.
#include "song/inspect.h"
#include "tests/host/fixture.h"

#include <cstring>

namespace {

// The underscore sets this type apart from the fixture's Bytes(), the function called throughout
// to build such vectors from integer lists and strings.
typedef std::vector<BYTE> Bytes_;

// Appends the parts in the order given, so a byte's offset in a song is the sum of the sizes
// before it. The cases that place a header at 128 or an event at the window's end rely on this.
Bytes_ Cat(std::initializer_list<Bytes_> parts) {
    Bytes_ out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "MThd" with a header length of `length` and that many content bytes.
Bytes_ Header(int length = 6, int highBytes = 0) {
    // The length field is big-endian: `length` fills its low two bytes and `highBytes` the one
    // above them. Header(6, 1) therefore declares 0x00010006, or 65542, while only six content
    // bytes follow.
    Bytes_ h = Bytes({'M', 'T', 'h', 'd', 0, highBytes, length >> 8, length & 0xFF});
    // Content byte 1 is the low byte of the format, so a six-byte header reads as format 1 with a
    // track count and division of 0. The count stays 0 even when tracks follow, and the cases
    // still expect titles from those tracks.
    for (int i = 0; i < length; i++)
        h.push_back(i == 1 ? 1 : 0);
    return h;
}

// `tag` needs at least four characters. `declared` changes only the length field and neither pads
// nor cuts the body, which lets a chunk claim more or less than it holds: 5000 is written as 0x13
// 0x88 whatever the body's size.
Bytes_ Chunk(const char* tag, const Bytes_& body, int declared = -1, int highBytes = 0) {
    // A negative value means the body's own size, so 0 remains usable as an explicit length.
    const int n = declared < 0 ? static_cast<int>(body.size()) : declared;
    Bytes_ c = Bytes({tag[0], tag[1], tag[2], tag[3], 0, highBytes, n >> 8, n & 0xFF});
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

Bytes_ Track(const Bytes_& body, int declared = -1) {
    return Chunk("MTrk", body, declared);
}

// A meta event with a one-byte length, preceded by a zero delta time.
Bytes_ Meta(int type, const std::string& text) {
    // The size goes into a single byte. Keep texts below 128 bytes, since from 0x80 on a MIDI
    // length takes more than one byte; the longest text here has 80.
    Bytes_ m = Bytes({0x00, 0xFF, type, static_cast<int>(text.size())});
    m.insert(m.end(), text.begin(), text.end());
    return m;
}

Bytes_ EndOfTrack() {
    return Bytes({0x00, 0xFF, 0x2F, 0x00});
}

// Zero filler holds neither FF nor F0, so it adds nothing that could pass for a meta event or a
// SysEx start.
Bytes_ Filler(size_t n, BYTE b = 0x00) {
    return Bytes_(n, b);
}

// One input with its expected outcome. The last two members have defaults, so a row names them
// only when the file name or the routing matters.
struct Case {
    const char* what;
    Bytes_ bytes;
    // 0 when no header is found, 1 for a header at the first byte, 2 for one at byte 128. With
    // "MThd" at both places the first byte wins.
    int result;
    // Not compared when the result is 0; such rows carry Default merely to fill the place.
    SongKind kind;
    // The whole expected title, file name included, as raw bytes. At most 63 fit before the
    // terminator.
    std::string title;
    const char* name = "song.mid";
    bool routing = true;
};

class InspectTest : public HostTest {
  protected:
    // Runs one case on an info filled with marker values, which shows what InspectSong wrote and
    // what it left alone.
    void Check(const Case& c) {
        settings.routePorts = c.routing ? 1 : 0;
        SongInfo info;
        // 99 marks the kind as untouched: a result of 0 must leave it there, while the title must
        // still be set.
        info.kind = static_cast<SongKind>(99);
        // The fill leaves no terminator, so the string comparison below depends on InspectSong
        // writing one.
        std::memset(info.title, 'z', sizeof info.title);
        const int r = InspectSong(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), c.name,
                                  settings.routePorts != 0, &info);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(std::string(info.title), c.title) << c.what;
        EXPECT_EQ(info.kind, r == 0 ? static_cast<SongKind>(99) : c.kind) << c.what;
    }
};

TEST_F(InspectTest, ResultTitleAndKind) {
    // 58 letters, one two-byte character and " - " make 58 + 2 + 3 = 63 bytes. That fills the
    // title exactly, so nothing of "x.mid" is expected after it.
    const std::string A58(58, 'A');
    // 40 characters of two bytes each. A cut at 63 bytes would halve the 32nd, so the title is
    // expected to end after 31 whole ones, at 62 bytes.
    const std::string kanji80 = [] {
        std::string s;
        for (int i = 0; i < 40; i++)
            s += "\x82\xA0";
        return s;
    }();
    // Several rows pin a search that goes byte by byte instead of event by event. In the tempo row
    // the data 07 FF 01 is followed by 02 'h' 'i', and the inner FF 01 02 counts as a text event,
    // "hi". For the kind, the byte two after an F0 decides: 41 gives GS, 43 gives XG, and anything
    // else lets the scan go on. So F0 03 7E 41 does not count as GS, its 41 being three bytes on.
    // The prefixed row ends its 128 bytes with F0 00 41 and still expects Other, so the prefix
    // takes no part in the scan.
    const Case cases[] = {
        {"13 bytes", Filler(13), 0, Default, "RONDELAY"},
        {"13 bytes of a header", Cat({Header(5)}), 0, Default, "RONDELAY"},
        {"header only", Header(), 1, Other, "song.mid"},
        {"name before text",
         Cat({Header(), Track(Cat({Meta(3, "Track Name"), Meta(1, "Some text"), EndOfTrack()}))}),
         1, Other, "Track Name - song.mid"},
        {"text before name",
         Cat({Header(), Track(Cat({Meta(1, "Some text"), Meta(3, "Track Name"), EndOfTrack()}))}),
         1, Other, "Track Name - song.mid"},
        {"first of two texts",
         Cat({Header(), Track(Cat({Meta(1, "first text"), Meta(1, "second"), EndOfTrack()}))}), 1,
         Other, "first text - song.mid"},
        {"only copyright and instrument",
         Cat({Header(), Track(Cat({Meta(2, "(c) x"), Meta(4, "Piano"), EndOfTrack()}))}), 1, Other,
         "song.mid"},
        {"second track named",
         Cat({Header(), Track(EndOfTrack()), Track(Cat({Meta(3, "T2 name"), EndOfTrack()}))}), 1,
         Other, "T2 name - song.mid"},
        {"first track wins",
         Cat({Header(), Track(Cat({Meta(3, "T1"), EndOfTrack()})),
              Track(Cat({Meta(3, "T2 name"), EndOfTrack()}))}),
         1, Other, "T1 - song.mid"},
        {"foreign chunk stops the walk",
         Cat({Header(), Track(EndOfTrack()), Chunk("XFIH", Filler(4)),
              Track(Cat({Meta(3, "T2 name"), EndOfTrack()}))}),
         1, Other, "song.mid"},
        {"declared length ends before the name",
         Cat({Header(), Track(Cat({Filler(4), Meta(3, "Hidden"), EndOfTrack()}), 4), Filler(16)}),
         1, Other, "song.mid"},
        {"header length 0", Cat({Header(0), Track(Cat({Meta(3, "Zero"), EndOfTrack()}))}), 1, Other,
         "Zero - song.mid"},
        {"header length high bytes ignored",
         Cat({Header(6, 1), Track(Cat({Meta(3, "High"), EndOfTrack()}))}), 1, Other,
         "High - song.mid"},
        {"track length high bytes ignored",
         Cat({Header(), Chunk("MTrk", Filler(16), 16, 1),
              Track(Cat({Meta(3, "Second"), EndOfTrack()}))}),
         1, Other, "Second - song.mid"},
        {"track longer than the window",
         Cat({Header(), Track(Cat({Meta(3, "Long"), EndOfTrack()}), 5000)}), 1, Other,
         "Long - song.mid"},
        {"tempo data holds FF",
         Cat({Header(), Track(Bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xFF, 0x01, 0x02, 'h', 'i', 0x00,
                                     0xFF, 0x2F, 0x00}))}),
         1, Other, "hi - song.mid"},
        {"FF FF is not an event",
         Cat({Header(), Track(Bytes({0xFF, 0xFF, 0x01, 0x02, 'n', 'o', 0x00, 0x00, 0x00, 0x00}))}),
         1, Other, "song.mid"},
        {"two-byte length reads as an empty event",
         Cat({Header(), Track(Cat({Bytes({0x00, 0xFF, 0x03, 0x81, 0x00}), Filler(128, 'x'),
                                   Meta(3, "Later"), EndOfTrack()}))}),
         1, Other, "Later - song.mid"},
        {"spaces collapse",
         Cat({Header(), Track(Cat({Meta(3, "  spaced   title  "), EndOfTrack()}))}), 1, Other,
         " spaced title - song.mid"},
        {"spaces only", Cat({Header(), Track(Cat({Meta(3, "   "), EndOfTrack()}))}), 1, Other,
         "song.mid"},
        {"single lead byte", Cat({Header(), Track(Cat({Meta(3, "\x82"), EndOfTrack()}))}), 1, Other,
         "song.mid"},
        {"space before a lone lead byte",
         Cat({Header(), Track(Cat({Meta(3, "abc \x82"), EndOfTrack()}))}), 1, Other,
         "abc - song.mid"},
        {"80 bytes of two-byte characters",
         Cat({Header(), Track(Cat({Meta(3, kanji80), EndOfTrack()}))}), 1, Other,
         kanji80.substr(0, 62)},
        {"cut leaves a trailing space",
         Cat({Header(), Track(Cat({Meta(3, A58 + "\x82\xA0"), EndOfTrack()}))}), 1, Other,
         A58 + "\x82\xA0 - ", "x.mid"},
        {"empty name", Cat({Header(), Track(Cat({Meta(3, "Title"), EndOfTrack()}))}), 1, Other,
         "Title - ", ""},
        {"long name", Header(), 1, Other, std::string(63, 'n'),
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"prefixed",
         Cat({Filler(125), Bytes({0xF0, 0x00, 0x41}), Header(),
              Track(Cat({Meta(3, "Pre"), EndOfTrack()}))}),
         2, Other, "Pre - song.mid"},
        {"prefixed window of 132 bytes", Cat({Filler(128), Bytes({'M', 'T', 'h', 'd'})}), 2, Other,
         "song.mid"},
        {"100 bytes without header", Filler(100, 'M'), 0, Default, "RONDELAY"},
        {"131 bytes, header at 128 cut", Cat({Filler(128), Bytes({'M', 'T', 'h'})}), 0, Default,
         "RONDELAY"},
        {"MThd at both places", Cat({Header(120), Bytes({'M', 'T', 'h', 'd'}), Filler(10)}), 1,
         Other, "song.mid"},
        {"GS", Cat({Header(), Track(Bytes({0xF0, 0x0A, 0x41, 0x10}))}), 1, GS, "song.mid"},
        {"XG", Cat({Header(), Track(Bytes({0xF0, 0x08, 0x43, 0x10}))}), 1, XG, "song.mid"},
        {"GM System On passed over",
         Cat({Header(), Track(Bytes({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0, 0x03, 0x43,
                                     0x00, 0xF7}))}),
         1, XG, "song.mid"},
        {"first F0 with 41 after a foreign one",
         Cat({Header(), Track(Bytes({0xF0, 0x03, 0x7E, 0x41, 0xF7, 0xF0, 0x03, 0x43, 0x00}))}), 1,
         XG, "song.mid"},
        {"XG in the last three bytes", Cat({Header(), Bytes({0xF0, 0x00, 0x43})}), 1, XG,
         "song.mid"},
        {"F0 in the second-last byte", Cat({Header(), Bytes({0x00, 0xF0, 0x43})}), 1, Other,
         "song.mid"},
        {"routing off", Cat({Header(), Track(Bytes({0xF0, 0x0A, 0x41, 0x10}))}), 1, Default,
         "song.mid", "song.mid", false},
        {"prefixed routing off", Cat({Filler(128), Header(), Bytes({0xF0, 0, 0x43})}), 2, Default,
         "song.mid", "song.mid", false},
        {"prefixed GS after the prefix",
         Cat({Filler(128), Header(), Track(Bytes({0xF0, 0x0A, 0x41}))}), 2, GS, "song.mid"},
    };
    for (const auto& c : cases)
        Check(c);
}

// The window is the first 1024 bytes: events straddling its end are cut.
TEST_F(InspectTest, WindowEndCutsAndHidesEvents) {
    // Puts the FF exactly at `ffPosition`. The head takes 14 + 8 = 22 bytes, and a smaller
    // position would wrap the unsigned filler size. The track declares 0x1000 bytes and 200 bytes
    // of filler follow the text, so it is the window that cuts the event, not the chunk or the
    // file.
    auto Song = [](size_t ffPosition, const std::string& text) {
        Bytes_ head = Cat({Header(), Bytes({'M', 'T', 'r', 'k', 0, 0, 0x10, 0x00})});
        Bytes_ song = Cat({head, Filler(ffPosition - head.size())});
        song = Cat(
            {song, Bytes({0xFF, 0x03, static_cast<int>(text.size())}), Bytes(text), Filler(200)});
        return song;
    };
    const std::string text = "Straddling name here";
    // Type and length take two bytes after the FF, so an FF at 1015 has its text at 1018 and six
    // bytes, "Stradd", fit before 1024. At 1019 two bytes are left. At 1020 one byte would still
    // fit, but the event is no longer taken.
    const Case cases[] = {
        {"FF 9 bytes before the end", Song(1024 - 9, text), 1, Other, "Stradd - song.mid"},
        {"FF 5 bytes before the end", Song(1024 - 5, text), 1, Other, "St - song.mid"},
        {"FF 4 bytes before the end", Song(1024 - 4, text), 1, Other, "song.mid"},
    };
    for (const auto& c : cases)
        Check(c);
}

// In a window of 100 bytes a track chunk that begins at byte 87 (n - 13) is
// examined; one that begins at byte 88 (n - 12) is not.
TEST_F(InspectTest, LastTrackPositionsInTheWindow) {
    // Header(79) is 87 bytes long and Header(80) 88, which sets where the chunk begins; the
    // chunk's 13 or 12 bytes then bring both songs to 100.
    const Case cases[] = {
        {"chunk at n - 13",
         Cat({Header(79), Bytes({'M', 'T', 'r', 'k', 0, 0, 0, 5, 0xFF, 0x03, 0x02, 'o', 'k'})}), 1,
         Other, "ok - song.mid"},
        {"chunk at n - 12",
         Cat({Header(80), Bytes({'M', 'T', 'r', 'k', 0, 0, 0, 4, 0xFF, 0x03, 0x01, 'o'})}), 1,
         Other, "song.mid"},
    };
    for (const auto& c : cases) {
        // The positions n - 13 and n - 12 hold only for this size, so an edited row that changes
        // it stops the test here.
        ASSERT_EQ(c.bytes.size(), 100u);
        Check(c);
    }
}

// Nothing at or after the given length is ever read.
TEST_F(InspectTest, NeverReadsPastTheGivenLength) {
    Bytes_ song = Cat({Header(), Track(Cat({Meta(3, "Name"), EndOfTrack()}))});
    // The song has 14 + 8 + 12 = 34 bytes, so the lengths 0 to 34 cut it inside the header, the
    // chunk's tag and length, and each event.
    for (size_t n = 0; n <= song.size(); n++) {
        Bytes_ exact(song.begin(), song.begin() + static_cast<long>(n));
        // With the copy holding just n bytes, a memory checker can notice a read beyond them; in
        // the full song the same read would land on valid data. At n = 0 the pointer may be null.
        exact.shrink_to_fit();
        SongInfo info;
        InspectSong(exact.data(), static_cast<DWORD>(n), "x", settings.routePorts != 0, &info);
        // `info` is not filled beforehand, so the title has to be written and terminated even for
        // lengths that hold no song.
        EXPECT_LT(std::strlen(info.title), 64u);
    }
}

TEST_F(InspectTest, LongFileUsesOnlyItsFirstKilobyte) {
    Bytes_ song = Cat({Header(), Track(EndOfTrack()), Filler(2000)});
    // F0 with 41 two bytes later would make the song GS, but both lie beyond byte 1023 of this
    // 2026-byte file.
    song[1500] = 0xF0;
    song[1502] = 0x41;
    // With routing off the kind would be Default, and the check for Other could not tell whether
    // the late bytes were scanned.
    settings.routePorts = 1;
    SongInfo info;
    EXPECT_EQ(InspectSong(song.data(), static_cast<DWORD>(song.size()), "big.mid",
                          settings.routePorts != 0, &info),
              1);
    EXPECT_EQ(info.kind, Other);
}

TEST_F(InspectTest, NextTextEventLeavesPositionWhereTheSearchStopped) {
    // The FF is at index 3 and its event declares five text bytes, of which only two exist. With a
    // count of 8 the text is cut to "ab" and the position ends at 8, the end of the data, not at 6
    // + 5 = 11.
    const Bytes_ b = Bytes({1, 2, 3, 0xFF, 0x01, 0x05, 'a', 'b'});
    char text[EVENT_TEXT_SIZE] = "untouched";
    DWORD position = 0;
    EXPECT_EQ(NextTextEvent(text, 8, &position, b.data()), 1);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(position, 8u);
    position = 0;
    std::strcpy(text, "untouched");
    // A count of 6 ends right after the length byte, leaving no text. The call returns 0 with the
    // position on the FF and the caller's buffer unchanged.
    EXPECT_EQ(NextTextEvent(text, 6, &position, b.data()), 0);
    EXPECT_EQ(position, 3u);
    EXPECT_STREQ(text, "untouched");
}

TEST_F(InspectTest, ClassifySongScansNothingForShortCounts) {
    settings.routePorts = 1;
    // The smallest pattern that can match: F0 and the byte two places on need a count of 3. The
    // count is signed, and a negative one must scan nothing instead of turning into a huge
    // unsigned length.
    const Bytes_ b = Bytes({0xF0, 0x00, 0x41});
    EXPECT_EQ(ClassifySong(3, b.data()), GS);
    EXPECT_EQ(ClassifySong(2, b.data()), Other);
    EXPECT_EQ(ClassifySong(-5, b.data()), Other);
}

} // namespace
