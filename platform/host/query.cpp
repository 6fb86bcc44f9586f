// The palette question and its answers. BEL ends the question, as more
// terminals read that than ST.
#include "query.h"

#include <algorithm>

#include "../pc/pctimer.h"
#include "clock.h"
#include "writer.h"

namespace pc {

palette_query query;

static constexpr char PALETTE_QUERY[] = "\x1b]4;255;?\a\x1b[c";
static constexpr int REPLY_PATIENCE_MS = 1000; // after this no answer is waited for (a late one still counts)
static constexpr int REPLY_GAP_MS = 200;       // the silence that makes an Esc a key while answers may come
static constexpr int SEQUENCE_WAIT_MS = 1000;  // the silence that gives up a sequence or string under way

void query_plan(bool wanted)
{
    query.state = wanted ? query_state::wanted : query_state::none;
}

void query_ask()
{
    if (query.state != query_state::wanted) return;
    writer_send(PALETTE_QUERY, sizeof PALETTE_QUERY - 1);
    query.state = query_state::outstanding;
    query.sent_ns = monotonic_ns();
}

bool query_answer(event_kind reply)
{
    if (query.state != query_state::outstanding) return false;
    if (reply == event_kind::device_reply) query.state = query_state::done;
    return reply == event_kind::colour_reply;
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
