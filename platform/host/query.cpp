// The terminal's questions and their answers. BEL ends the palette
// question, as more terminals read that than ST.
#include "query.h"

#include <algorithm>
#include <string>

#include "../pc/pctimer.h"
#include "caps.h"
#include "clock.h"

namespace pc {

palette_query query;

static constexpr char PALETTE_QUERY[] = "\x1b]4;255;?\a";
static constexpr char DEVICE_QUERY[] = "\x1b[c";
// The probe: home, the default pen, one glyph and REP for 18 more, the
// cursor's position asked, and the cells erased again. The glyph is of the
// kind the picture repeats most: a shade in UTF-8, a letter otherwise.
static constexpr char PROBE_START[] = "\x1b[H\x1b[0m";
static constexpr char PROBE_GLYPH_UTF8[] = "\xe2\x96\x91";
static constexpr char PROBE_GLYPH_PLAIN[] = "x";
static constexpr char PROBE_END[] = "\x1b[18b\x1b[6n\r\x1b[19X";
static constexpr int PROBE_ANSWER_COL = 1 + REPEAT_PROBE_COLS;  // where a terminal that repeated has the cursor
static constexpr int REPLY_PATIENCE_MS = 1000; // after this no answer is waited for (a late one still counts)
static constexpr int REPLY_GAP_MS = 200;       // the silence that makes an Esc a key while answers may come
static constexpr int SEQUENCE_WAIT_MS = 1000;  // the silence that gives up a sequence or string under way

void query_plan(bool palette, bool repeat)
{
    query.palette = palette;
    query.repeat = repeat;
    query.state = palette || repeat ? query_state::wanted : query_state::none;
}

bool query_ask(std::string& q)
{
    if (query.state != query_state::wanted) return false;
    if (query.repeat) {
        q += PROBE_START;
        q += caps.utf8 ? PROBE_GLYPH_UTF8 : PROBE_GLYPH_PLAIN;
        q += PROBE_END;
    }
    if (query.palette) q += PALETTE_QUERY;
    q += DEVICE_QUERY;
    query.state = query_state::outstanding;
    query.sent_ns = monotonic_ns();
    return true;
}

// A terminal that ignored the REP has the cursor at column 2; one that
// reports anything else than the column the repeat leads to gets no REP.
query_finding query_answer(const term_event& reply)
{
    if (query.state != query_state::outstanding) return query_finding::nothing;
    switch (reply.kind) {
    case event_kind::device_reply:
        query.state = query_state::done;
        query.repeat = false;
        return query_finding::nothing;
    case event_kind::colour_reply:
        return query.palette ? query_finding::palette_256 : query_finding::nothing;
    case event_kind::cursor_report: {
        const bool repeated = query.repeat && reply.row == REPEAT_PROBE_ROW && reply.col == PROBE_ANSWER_COL;
        query.repeat = false;
        return repeated ? query_finding::repeats : query_finding::nothing;
    }
    case event_kind::key:
    case event_kind::mouse:
        break;
    }
    return query_finding::nothing;
}

bool query_cursor_asked()
{
    return query.state == query_state::outstanding && query.repeat;
}

bool query_patient(int64_t now_ns)
{
    return query.state == query_state::outstanding && now_ns < query.sent_ns + REPLY_PATIENCE_MS * NS_PER_MS;
}

// A lone Esc (or Alt with [, O, ], P, X, ^ or _ alone) waits a key's
// silence, a slow line's own where that is longer, ESCDELAY's in place of
// both; longer still while answers may come, so that a reply cut after its
// ESC by a slow line is not taken for the Esc key; only for what may begin
// a reply, so that the wait changes what no key means. A sequence or string
// under way is no key typed: its pieces may come far apart on a slow or
// stalling line (at 300 baud each byte takes longer than a lone Esc's
// patience), and what it still lacks must not be read as keys.
int64_t query_esc_wait_ns(int64_t now_ns, key_wait what, bool may_be_reply, int line_wait_ms, int esc_delay_ms)
{
    if (what == key_wait::sequence) return SEQUENCE_WAIT_MS * NS_PER_MS;
    int ms = esc_delay_ms >= 0 ? esc_delay_ms : std::max(line_wait_ms, KEY_ESC_WAIT_MS);
    if (may_be_reply && query_patient(now_ns)) ms = std::max(ms, REPLY_GAP_MS);
    return ms * NS_PER_MS;
}

void query_drop()
{
    if (query.state == query_state::wanted) query.state = query_state::none;
}

}  // namespace pc
