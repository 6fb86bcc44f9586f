// The terminal's questions and their answers. BEL ends the palette
// question, as more terminals read that than ST.
#include "query.h"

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

// Longer while answers may still come, so that a reply cut after its ESC by
// a slow line is not taken for the Esc key.
int64_t query_esc_wait_ns(int64_t now_ns)
{
    return (query_patient(now_ns) ? REPLY_GAP_MS : KEY_ESC_WAIT_MS) * NS_PER_MS;
}

void query_drop()
{
    if (query.state == query_state::wanted) query.state = query_state::none;
}

}  // namespace pc
