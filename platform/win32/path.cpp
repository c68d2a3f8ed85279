/*
 * Tells callers that paths on this host follow Windows rules.
 */
#include "platform/path.hpp"

PathStyle hostPathStyle() {
    return PathStyle::Windows;
}
