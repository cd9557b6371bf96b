// Resource ids of quenmarl.rc: icons, menus, dialog templates with their controls, and the
// string table. Included by the resource script and by the code that uses the resources.
//
// Controls are grouped by dialog. Each dialog's block lists the ids its controls carry; where a
// control needs an id that no other code fixes (labels the program never addresses), the id is
// taken from a free slot beside that dialog's own ids: 1030-1039 in the rule editor, 1072-1073 in
// the about box, 1074 in the exclusions dialog.
#pragma once

// ---- Icons ------------------------------------------------------------------------------------
#define IDI_QUENMARL                    107     // program icon (windows, about box, tray)
#define IDI_QUENMARL_SMALL              108     // small icon of the tray window class
#define IDI_QUENMARL_ALERT              137     // tray icon while alerts are active
#define IDI_QUENMARL_PAUSED             139     // tray icon while monitoring is paused

// ---- Menus ------------------------------------------------------------------------------------
#define IDR_TRAY_MENU                   129     // popup "SysTray"
#define IDR_MAIN_MENU                   133     // menu bar of the main window
#define IDR_MAIN_ACCELERATORS           138     // keyboard shortcuts of the main window

// Tray menu (129)
#define IDM_TRAY_EXIT                   32771
#define IDM_TRAY_OPEN                   32772
#define IDM_TRAY_PAUSE                  32773
#define IDM_TRAY_RESUME                 32774
#define IDM_TRAY_VIEW_LOG               32775

// Main window menu bar (133)
#define IDM_IMPORT_RULES                32776   // forwarded to IDC_IMPORT_RULES
#define IDM_EXPORT_RULES                32777   // forwarded to IDC_EXPORT_RULES
#define IDM_EXIT                        32778
#define IDM_ADD_RULE                    32779   // forwarded to IDC_ADD_RULE
#define IDM_EDIT_RULE                   32780   // forwarded to IDC_EDIT_RULE
#define IDM_REMOVE_RULE                 32781   // forwarded to IDC_REMOVE_RULE
#define IDM_PRESETS                     32782   // forwarded to IDC_PRESETS
#define IDM_PAUSE                       32783
#define IDM_RESUME                      32784
#define IDM_VIEW_ALERT_LOG              32785
#define IDM_ABOUT                       32786
#define IDM_CHECK_FOR_UPDATES           32787
#define IDM_TRAY_NOTIFICATIONS          32788
#define IDM_LOG_TO_FILE                 32789
#define IDM_PLAY_SOUND                  32790
#define IDM_CLOSE                       32793   // forwarded to IDCANCEL
#define IDM_INCLUDE_BETAS               32794
#define IDM_UPDATE_DAILY                32795
#define IDM_UPDATE_EVERY_3_DAYS         32796
#define IDM_UPDATE_WEEKLY               32797
#define IDM_EXCLUSIONS                  32798
#define IDM_RESET_SETTINGS              32799
#define IDM_RESET_RULES                 32800
#define IDM_RUN_AS_ADMIN                32802
#define IDM_START_LOGIN_NO              32803
#define IDM_START_LOGIN_LIMITED         32804
#define IDM_START_LOGIN_ADMIN           32805
// The main window's tabs (Ctrl+1 to Ctrl+3) and the Processes tab's commands, which its context
// menu and the Rules menu carry while the tab is shown
#define IDM_SHOW_RECENT_ALERTS          32806
#define IDM_SHOW_SETTINGS               32807
#define IDM_SHOW_PROCESSES              32808
#define IDM_NEW_RULE_FOR_PROCESS        32809
#define IDM_EXCLUDE_PROCESS             32810
#define IDM_OPEN_FILE_LOCATION          32811
#define IDM_COPY_PROCESSES              32812

// Pop-up menus built at run time from the string table
#define IDM_CLEAR_LOG                   32792   // recent alerts list, text IDS_MENU_CLEAR_LOG
#define IDM_PRESET_BROWSER              40001   // Presets button, texts IDS_PRESET_*
#define IDM_PRESET_CPU                  40002
#define IDM_PRESET_HANDLES              40003
#define IDM_PRESET_MEMORY               40004
#define IDM_PRESET_GDI                  40005
#define IDM_PRESET_THREADS              40006

// ---- Dialog templates -------------------------------------------------------------------------
#define IDD_MAIN                        130
#define IDD_RULE_EDITOR                 131
#define IDD_ALERT_LOG                   132
#define IDD_UPDATE_PROGRESS             134
#define IDD_ABOUT                       135
#define IDD_EXCLUSIONS                  136

// Main window (130): 1000-1012, 1050-1058, 1060-1061, 1069-1071, IDOK, IDCANCEL
#define IDC_RULES_LIST                  1000
#define IDC_ADD_RULE                    1001
#define IDC_EDIT_RULE                   1002
#define IDC_REMOVE_RULE                 1003
#define IDC_POLL_INTERVAL               1004
#define IDC_TRAY_NOTIFICATIONS          1005
#define IDC_LOG_TO_FILE                 1006
#define IDC_PLAY_SOUND                  1007
#define IDC_LOG_FILE_PATH               1008
#define IDC_SOUND_FILE_PATH             1009
#define IDC_BROWSE_LOG_FILE             1010
#define IDC_BROWSE_SOUND_FILE           1011
#define IDC_PROCESSES_LIST              1012    // the Processes tab's page
#define IDC_IMPORT_RULES                1050
#define IDC_EXPORT_RULES                1051
#define IDC_PRESETS                     1052
#define IDC_RECENT_ALERTS               1053
#define IDC_TABS                        1054
#define IDC_SETTINGS_GROUP              1055
#define IDC_MAIN_SIZE_GRIP              1056
#define IDC_RULES_GROUP                 1057
#define IDC_POLL_INTERVAL_LABEL         1058
#define IDC_THROTTLE                    1060
#define IDC_THROTTLE_LABEL              1061
#define IDC_VERSION_LINK                1069
#define IDC_APPLY                       1070
#define IDC_STATUS                      1071

// Rule editor (131): 1020-1029 fields, 1030-1039 labels and frame, 1015-1018 alert actions,
// 1080-1104 leaks and spikes, 1105-1106 the dump and event log actions, IDOK, IDCANCEL
#define IDC_PATTERN                     1020
#define IDC_MAX_HANDLES                 1021
#define IDC_MAX_WORKING_SET             1022
#define IDC_MAX_PRIVATE_BYTES           1023
#define IDC_MAX_CPU                     1024
#define IDC_MAX_THREADS                 1025
#define IDC_MAX_GDI                     1026
#define IDC_MAX_USER                    1027
#define IDC_COOLDOWN                    1028
#define IDC_ENABLED                     1029
#define IDC_PATTERN_LABEL               1030
#define IDC_THRESHOLDS_GROUP            1031
#define IDC_MAX_HANDLES_LABEL           1032
#define IDC_MAX_WORKING_SET_LABEL       1033
#define IDC_MAX_PRIVATE_BYTES_LABEL     1034
#define IDC_MAX_CPU_LABEL               1035
#define IDC_MAX_THREADS_LABEL           1036
#define IDC_MAX_GDI_LABEL               1037
#define IDC_MAX_USER_LABEL              1038
#define IDC_COOLDOWN_LABEL              1039
#define IDC_ACTION_BALLOON              1015    // alert actions: 1015-1018, beside the main window's ids
#define IDC_ACTION_LOG_LINE             1016
#define IDC_ACTION_SOUND                1017
#define IDC_ALERT_ACTIONS_LABEL         1018
#define IDC_ACTION_DUMP                 1105
#define IDC_ACTION_EVENT_LOG            1106
// The "Leaks and spikes" group: 1080 frame, 1081-1088 fields, 1089-1096 labels, 1097-1104 units
#define IDC_LEAKS_GROUP                 1080
#define IDC_SUSTAIN_POLLS               1081
#define IDC_HANDLES_GROWTH              1082
#define IDC_PRIVATE_BYTES_GROWTH        1083
#define IDC_GDI_GROWTH                  1084
#define IDC_USER_GROWTH                 1085
#define IDC_GROWTH_WINDOW               1086
#define IDC_GDI_QUOTA                   1087
#define IDC_USER_QUOTA                  1088
#define IDC_SUSTAIN_POLLS_LABEL         1089
#define IDC_HANDLES_GROWTH_LABEL        1090
#define IDC_PRIVATE_BYTES_GROWTH_LABEL  1091
#define IDC_GDI_GROWTH_LABEL            1092
#define IDC_USER_GROWTH_LABEL           1093
#define IDC_GROWTH_WINDOW_LABEL         1094
#define IDC_GDI_QUOTA_LABEL             1095
#define IDC_USER_QUOTA_LABEL            1096
#define IDC_SUSTAIN_POLLS_UNIT          1097
#define IDC_HANDLES_GROWTH_UNIT         1098
#define IDC_PRIVATE_BYTES_GROWTH_UNIT   1099
#define IDC_GDI_GROWTH_UNIT             1100
#define IDC_USER_GROWTH_UNIT            1101
#define IDC_GROWTH_WINDOW_UNIT          1102
#define IDC_GDI_QUOTA_UNIT              1103
#define IDC_USER_QUOTA_UNIT             1104
// The main window's settings page: what the machine policy fixes (1120-1129).
#define IDC_POLICY_NOTE                 1120
// The rule editor's texts (string table 300-312): its caption for a new rule, and the balloon
// titles, accepted ranges and meanings of a blank field of its checks, which the rules list's cell
// editor shares.
#define IDS_CHECK_NO_PATTERN_TITLE      300
#define IDS_CHECK_NO_PATTERN            301
#define IDS_CHECK_NOT_A_NUMBER          302
#define IDS_CHECK_NOT_WHOLE             303
#define IDS_CHECK_OUT_OF_RANGE          304
#define IDS_CHECK_WHOLE_RANGE           305     // %u: the largest value accepted
#define IDS_CHECK_NUMBER_RANGE          306     // %u: the largest value accepted
#define IDS_CHECK_NUMBER_MIN            307
#define IDS_CHECK_BLANK_NO_LIMIT        308     // each follows a range text
#define IDS_CHECK_BLANK_FIRST_POLL      309
#define IDS_CHECK_BLANK_DEFAULT_WINDOW  310
#define IDS_CHECK_BLANK_NO_COOLDOWN     311
#define IDS_RULE_EDITOR_NEW_TITLE       312     // the editor's caption for a rule not yet in the list

// Alert log window (132): 1040-1042, 1059, 1110-1111, IDCANCEL
#define IDC_ALERT_LOG_LIST              1040
#define IDC_EXPORT_CSV                  1041
#define IDC_CLEAR_LOG                   1042
#define IDC_ALERT_LOG_SIZE_GRIP         1059
#define IDC_ALERT_DETAILS               1110
#define IDC_OPEN_DUMP_FOLDER            1111

// Update progress (134): 1062-1063, IDCANCEL
#define IDC_PROGRESS_TEXT               1062
#define IDC_PROGRESS_BAR                1063

// About box (135): 1064-1067, 1072-1073, IDOK
#define IDC_ABOUT_TITLE                 1064
#define IDC_ABOUT_VERSION               1065
#define IDC_ABOUT_HOME_PAGE             1066
#define IDC_ABOUT_ICON                  1067
#define IDC_ABOUT_NOTICE                1072
#define IDC_ABOUT_DESCRIPTION           1073

// Exclusions dialog (136): 1068, 1074, IDOK, IDCANCEL
#define IDC_EXCLUSIONS_EDIT             1068
#define IDC_EXCLUSIONS_LABEL            1074

// ---- String table -----------------------------------------------------------------------------
#define IDS_APP_TITLE                   103
#define IDS_TRAY_WINDOW_CLASS           109
#define IDS_COL_ENABLED                 200
#define IDS_COL_PATTERN                 201
#define IDS_COL_HANDLES                 202
#define IDS_COL_WORKING_SET             203
#define IDS_COL_PRIVATE_BYTES           204
#define IDS_COL_CPU                     205
#define IDS_COL_THREADS                 206
#define IDS_COL_GDI                     207
#define IDS_COL_USER                    208
#define IDS_COL_TIME                    209
#define IDS_COL_PID                     210
#define IDS_COL_PROCESS                 211
#define IDS_COL_VIOLATION               212
#define IDS_TAB_RECENT_ALERTS           213
#define IDS_TAB_SETTINGS                214
#define IDS_MENU_CLEAR_LOG              215
#define IDS_PRESET_BROWSER              216
#define IDS_PRESET_CPU                  217
#define IDS_PRESET_HANDLES              218
#define IDS_PRESET_MEMORY               219
#define IDS_PRESET_GDI                  220
#define IDS_PRESET_THREADS              221
#define IDS_NO_UPDATES                  222
#define IDS_UPDATE_DOWNLOAD_FAILED      223
#define IDS_UPDATE_ERROR_CAPTION        224
#define IDS_UPDATED_TITLE               225
#define IDS_UPDATED_TEXT                226     // %s: the running version
#define IDS_UPDATE_AVAILABLE_TITLE      227
#define IDS_UPDATE_AVAILABLE_TEXT       228     // %s: the offered version
#define IDS_TRAY_TIP_VERSION            229     // followed by the running version
#define IDS_EXPORT_DONE                 230
#define IDS_EXPORT_FAILED               231
#define IDS_IMPORT_FAILED               232
#define IDS_JSON_FILTER                 233
#define IDS_CSV_FILTER                  234
#define IDS_CSV_HEADER                  235
#define IDS_ABOUT_VERSION               236     // %s: the running version
#define IDS_UPDATE_QUESTION             244     // %s: the offered version
#define IDS_LINK_UPDATE_NOW             245     // %s: the offered version
#define IDS_CONFIRM_RESET_SETTINGS      246
#define IDS_CONFIRM_RESET_RULES         247
#define IDS_CONFIRM_RESET_CAPTION       248
#define IDS_LINK_CHECK_FOR_UPDATES      249     // %s: the running version
#define IDS_CLIPBOARD_IMPORT            250
#define IDS_IMPORT_CAPTION              251
#define IDS_CONFIRM_REMOVE_ONE          252
#define IDS_CONFIRM_REMOVE_MANY         253     // %d: number of rules
#define IDS_CONFIRM_REMOVE_CAPTION      254
#define IDS_RULES_DISABLED_NOTICE       255
#define IDS_STATUS_NO_ALERTS            256
#define IDS_STATUS_ACTIVE_ALERTS        257     // %u: count, %s: process names
#define IDS_TRAY_TIP_ACTIVE_ALERTS      258     // %u: count
#define IDS_STATUS_MORE                 259     // %u: further entries
#define IDS_EXPORT_ALERTS_FAILED        260
#define IDS_LOG_FILE_FILTER             280     // save dialog of the main window's alert log path
#define IDS_SOUND_FILE_FILTER           281     // open dialog of the main window's sound path
#define IDS_CONFIRM_CLEAR_LOG           290     // %u: alerts in the history
#define IDS_CONFIRM_CLEAR_CAPTION       291
#define IDS_EXPORT_RULES_TITLE          292     // file dialog titles; Import Rules is IDS_IMPORT_CAPTION
#define IDS_EXPORT_ALERTS_TITLE         293
#define IDS_CHOOSE_LOG_FILE_TITLE       294
#define IDS_CHOOSE_SOUND_TITLE          295
#define IDS_RULES_EXPORT_NAME           296     // file names the export dialogs propose
#define IDS_ALERTS_EXPORT_NAME          297
#define IDS_TRAY_TIP_PAUSED             298
#define IDS_STATUS_PAUSED               299
// A user's update check that got no version document (string table 320-327): the box's first
// line and the reason under it.
#define IDS_CHECK_FAILED                320
#define IDS_CHECK_FAILED_UNREACHABLE    321
#define IDS_CHECK_FAILED_TIMED_OUT      322     // %u: the check's time limit in seconds
#define IDS_CHECK_FAILED_HTTP_STATUS    323     // %u: the status
#define IDS_CHECK_FAILED_UNTRUSTED      324
#define IDS_CHECK_FAILED_NOT_HTTPS      325
#define IDS_CHECK_FAILED_NO_CONTENT     326
#define IDS_CHECK_FAILED_DISABLED       327
// The Processes tab (string table 330-343): its tab, the headers the rules list has no text for,
// the Rules cell of an excluded process, its commands and their questions and failures.
#define IDS_TAB_PROCESSES               330
#define IDS_COL_HANDLES_RATE            331
#define IDS_COL_PRIVATE_BYTES_RATE      332
#define IDS_COL_RULES                   333
#define IDS_PROCESS_EXCLUDED            334
#define IDS_MENU_NEW_RULE_FOR_PROCESS   335
#define IDS_MENU_EXCLUDE_PROCESS        336
#define IDS_MENU_OPEN_FILE_LOCATION     337
#define IDS_MENU_COPY_PROCESSES         338
#define IDS_CONFIRM_EXCLUDE             339     // %s: the process name
#define IDS_CONFIRM_EXCLUDE_CAPTION     340
#define IDS_NO_FILE_LOCATION            341     // %s: the process name, %u: its pid
#define IDS_OPEN_LOCATION_FAILED        342     // %s: the file's path
// The alert log window's details pane (string table 380-392).
#define IDS_DETAILS_VIOLATION           380     // %s: the violation text
#define IDS_DETAILS_RULE                381     // %u: the rule's id, %s: its pattern
#define IDS_DETAILS_RULE_GONE           382     // %u: the rule's id
#define IDS_DETAILS_RULE_UNKNOWN        383
#define IDS_DETAILS_HANDLE_TYPES        384     // %s: the types with their counts
#define IDS_DETAILS_HANDLE_TYPES_MORE   385     // %s: the types, %u: the handles of the types not named
#define IDS_DETAILS_HANDLE_TYPES_UNREAD 386
#define IDS_DETAILS_DUMP                387     // %s: the dump's path, or "dump failed: <reason>" / "dump skipped: <why>"
#define IDS_DETAILS_DUMP_GONE           388     // %s: the dump's path
#define IDS_DETAILS_DUMP_PENDING        389
#define IDS_DETAILS_NO_SELECTION        392
// Rules and settings by machine policy (370-379).
#define IDS_POLICY_MARK                 370
#define IDS_POLICY_CAPTION              371
#define IDS_POLICY_NO_EDIT              372
#define IDS_POLICY_NO_REMOVE            373
#define IDS_POLICY_SET_BY_ADMIN         374
#define IDS_POLICY_UPDATES_OFF          375
#define IDS_POLICY_FILE_UNREADABLE      376     // %s: the policy rules file
#define IDS_POLICY_FILE_TOO_LARGE       377     // %s: the policy rules file
#define IDS_POLICY_FILE_DAMAGED         378     // %s: the policy rules file
#define IDS_CHECK_FAILED_BY_POLICY      379
