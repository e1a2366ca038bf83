// The application shell for app/ alone: start-up and hand-off, the main
// window, the player controller and the end-of-song handling.
#pragma once

#include "services/player_state.h"
#include "services/shell_services.h"

// --- Start-up, single instance and hand-off ---------------------------------
// The program from its command line to the end of its message loop.
// The argument comes from GetCommandLineW, or GetCommandLineA where that
// gives no text.
int RunProgram(HINSTANCE instance);
// The path of an ANSI argument, or its switch, whole into path: 0 when it is
// longer than a path can be, and path is "". An empty argument copies nothing.
int CopyCommandLine(const char* argument, char* path);

// --- Main window -------------------------------------------------------------
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Forgets the notices kept back while a song handler was at work.
void ResetSongGate();

// --- Player controller -------------------------------------------------------
// Ends the program through WM_DESTROY and Shutdown.
void EndProgram(HWND window);
// Posts WM_DESTROY to end the program, at once or, under the Options or
// About dialog, when the dialog has closed.
void PostProgramEnd(HWND window);
void OnStart(HWND window);
void OnNext(HWND window);
void OnStop(HWND window);
void OnPlayCommandLine(HWND window);
void OnOptions(HWND window);
void Shutdown(HWND window);
// The box that confirms the deletion of the settings, shown at the end of the
// run, once the window has gone.
void ShowSettingsDeleted();
// A single file named on the command line or handed over: the program ends
// after it. openResult says whether it plays from its path or the temporary
// file; the result is StartPlayback's.
int PlayUntilQuit(HWND window, int openResult, const SongInfo& info);

// --- End-of-song handling ---------------------------------------------------
void OnSequencerNotify(HWND window, WPARAM status, LPARAM lParam);
// A file handed over while the notice of a hand-off's stop was being handled
// (in its box) replaces the file that the stop was for.
void TakeHandoffKeptForThePendingOne();

// --- The hand-off's receiving side -----------------------------------------
// The shared memory that carries the record from the sending start.
#define HANDOFF_SHARE_NAME "RONDELAY.SHARE"
// Copies the hand-off's record into path and answers the sender; 0 after a
// failure that it has shown (after its answer, so the sender adds no box).
int ReceiveHandoff(HWND window, char* path);
void OnHandoff(HWND window);
// Plays the file in shell.handoffPath as a hand-off does, or stops the song
// that plays so that the stop's notice plays it.
void PlayHandoff(HWND window);
