# Reads ctest's LastTest.log of the tests under Wine. Prints the failed tests
# whose program wrote nothing at all, not even the test framework's first
# line: Wine did not start them. Exits 1 when a failed test did write
# something, that is, when a test itself failed.
/^[0-9]+\/[0-9]+ Testing: / { test = $3; state = 0; empty = 0 }
/^Output:$/ { state = 1; next }
state == 1 { state = 2; next }  # the line of dashes
state == 2 { empty = ($0 == "<end of output>"); state = 3 }
/^Test Failed\.$/ { if (empty) print test; else failed = 1 }
END { exit failed }
