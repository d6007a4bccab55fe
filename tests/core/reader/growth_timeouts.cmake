# Read by ctest after the discovered tests: the reader's growth tests fail by this shorter time-out
# (a step that compares every item with every other would run for minutes), never by a timed check.
set_tests_properties(
  ReaderXmlGrowth.WorkbookOfAHundredThousandSheetsReadsEverySheet
  ReaderXmlGrowth.HeadersOfSixteenThousandColumns
  ReaderXmlGrowth.ManySharedStringsAndRows
  ReaderXmlGrowth.OneCellLongerThanThousandsOfUnpackedPieces
  PROPERTIES TIMEOUT 60)
