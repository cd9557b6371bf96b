# Windows tests that run alone. An in-place editor ends when it loses the keyboard focus, as it
# should; while the tests run side by side on one desktop, another test's window coming to the
# front takes the focus from it, so a test that keeps an editor open across several keystrokes
# cannot share the desktop.
# Under Wine, listing every handle of the system while another process reads a third one's memory
# can end the wineserver: the handle census runs alone.
set_tests_properties(
  MainWindowTest.CellEditorRefusesWhatTheRuleEditorRefusesAndKeepsTheOldValue
  HandleCensus.CountsThisProcessesOwnEventsByTypeName
  PROPERTIES RUN_SERIAL TRUE)
