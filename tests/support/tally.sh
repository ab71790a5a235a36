# The tally of a test script's rows, sourced by the scripts that count
# their rows rather than stop at the first failure.
#   pass             counts a row that held
#   fail NAME        counts one that did not, naming it
#   expect NAME CONDITION
#                    evaluates CONDITION (a shell text) and counts it
#   tally [LABEL]    prints the counts; its status is the script's
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAILED: $1"
}
expect() { if eval "$2"; then pass; else fail "$1"; fi; }
tally() {
  echo "${1:+$1: }$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
