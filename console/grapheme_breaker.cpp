#include "console/grapheme_breaker.hpp"

namespace {

bool isControlLike(GraphemeBreak value) {
    return value == GraphemeBreak::Control || value == GraphemeBreak::CR ||
           value == GraphemeBreak::LF;
}

// The rules in ascending order; the first that matches decides. GB1 and GB2 are handled by the
// caller: the start of the text and its end always break.
bool breaksBetween(GraphemeBreak before, GraphemeBreak after, bool pictographicJoiner,
                   bool pictographicAfter, unsigned regionalIndicators) {
    using enum GraphemeBreak;
    if (before == CR && after == LF) {
        return false; // GB3
    }
    if (isControlLike(before) || isControlLike(after)) {
        return true; // GB4, GB5
    }
    if (before == L && (after == L || after == V || after == LV || after == LVT)) {
        return false; // GB6
    }
    if ((before == LV || before == V) && (after == V || after == T)) {
        return false; // GB7
    }
    if ((before == LVT || before == T) && after == T) {
        return false; // GB8
    }
    if (after == Extend || after == ZWJ || after == SpacingMark || before == Prepend) {
        return false; // GB9, GB9a, GB9b
    }
    if (pictographicJoiner && pictographicAfter) {
        return false; // GB11
    }
    if (before == RegionalIndicator && after == RegionalIndicator && regionalIndicators % 2 == 1) {
        return false; // GB12, GB13
    }
    return true; // GB999
}

} // namespace

bool GraphemeBreaker::startsCluster(char32_t codePoint) {
    const GraphemeBreak current = graphemeBreakOf(codePoint);
    const bool pictographic = isExtendedPictographic(codePoint);
    const bool starts = !m_started || breaksBetween(m_previous, current, m_pictographicJoiner,
                                                    pictographic, m_regionalIndicators);

    const bool pictographicRun =
        pictographic || (m_pictographicRun && current == GraphemeBreak::Extend);
    m_pictographicJoiner = m_pictographicRun && current == GraphemeBreak::ZWJ;
    m_pictographicRun = pictographicRun;
    m_regionalIndicators =
        current == GraphemeBreak::RegionalIndicator ? m_regionalIndicators + 1 : 0;
    m_previous = current;
    m_started = true;
    return starts;
}
