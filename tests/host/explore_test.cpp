// The explorer inside the host tests: a fixed range of seeds, each a whole
// life of a user with the program, and the faults it found, each as the
// replay of its schedule written out by hand.
#include "tests/explore/explorer.h"
#include "tests/host/player.h"

#include <cstdio>

namespace {

class ExplorerFinding : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
    }
    void TearDown() override {
        sim::onMessageBox = nullptr;
        sim::onOpenDialog = nullptr;
        PlayerTest::TearDown();
    }
    // The session ends inside the first box with this caption.
    void EndSessionInBox(const std::string& caption) {
        sim::onMessageBox = [this, caption](const sim::MessageBoxRecord& box) {
            if (box.caption == caption && player.programEnd != EndDone)
                SendMessageA(window, WM_ENDSESSION, 1, 0);
            return IDOK;
        };
    }
};

// Seed 130 of the first explorer: the tone generator cannot be reset, and
// the session ends inside its error box; the song then must not open.
TEST_F(ExplorerFinding, NoSongOpensAfterTheSessionEndedInTheResetBox) {
    settings.resetEachSong = 1;
    sim::FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
    EndSessionInBox("RONDELAY (TGINIT) ERROR)");
    StartWith("C:\\MIDI\\A.MID");
    EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY (TGINIT) ERROR)"});
    EXPECT_EQ(player.programEnd, EndDone);
    EXPECT_TRUE(TraceOf({"MCI_"}).empty());
    EXPECT_TRUE(sim::SequencerDevices().empty());
}

} // namespace
