// The palette question and its answers. BEL ends the question, as more
// terminals read that than ST.
#include "query.h"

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

// Longer while answers may still come, so that a reply cut after its ESC by
// a slow line is not taken for the Esc key; only for what may begin a reply,
// so that the wait changes what no key means. A sequence or string under way
// is no key typed: its pieces may come far apart on a slow or stalling line
// (at 300 baud each byte takes longer than a lone Esc's patience), and what
// it still lacks must not be read as keys; only Alt with [, O, ], P, X, ^
// or _ alone waits as long.
int64_t query_esc_wait_ns(int64_t now_ns, key_wait what, bool may_be_reply)
{
    if (what == key_wait::sequence) return SEQUENCE_WAIT_MS * NS_PER_MS;
    return (may_be_reply && query_patient(now_ns) ? REPLY_GAP_MS : KEY_ESC_WAIT_MS) * NS_PER_MS;
}

void query_drop()
{
    if (query.state == query_state::wanted) query.state = query_state::none;
}

}  // namespace pc
