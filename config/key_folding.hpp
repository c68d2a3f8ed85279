// Key folding: the member names of the configuration tree in lower case, so that lookups ignore
// the letter case of both the key and the file.
#pragma once

#include "config/config_value.hpp"

// Lower-cases, with the Unicode simple lower-case mapping, the member names of value (when it is
// an object) and of every object reachable from it through objects alone; objects inside lists
// keep their names as written. Names that become equal collapse into one member at the place of
// the first: a spelling that was not lower case beats the one that was, and among several that
// were not, the later one wins. The tree must be no deeper than the JSON reader allows.
void foldKeys(ConfigValue& value);
