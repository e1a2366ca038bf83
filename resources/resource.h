// Resource numbers shared by the resource script and the program.
#pragma once

#define IDI_PLAY 101
#define IDD_ABOUT 102
#define IDI_IDLE 103
#define IDI_BUSY 104
#define IDD_OPTIONS 105
#define IDI_PLAY_XG 106
#define IDI_PLAY_OTHER 108

#define IDC_DELETE 1000
#define IDC_DIRPLAY 1001
#define IDC_LOOPPLAY 1002
#define IDC_INIT 1003
#define IDC_PRI 1004
#define IDC_TRAY 1005
#define IDC_DIST 1006
// The lists' numbers do not follow their order on the screen.
#define IDC_PORT_GS 1007
#define IDC_PORT_ETC 1008
#define IDC_PORT_XG 1009
