# The helpers of the fault scripts now live in lib.sh; kept so that scripts sourcing this go on
# working.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
