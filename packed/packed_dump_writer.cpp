#include "packed_dump_writer.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>

#include "packed_dump.hpp"

namespace {

// The bits each code takes, for a register of the given width.
constexpr unsigned repeat_bit_cost = 1;
constexpr unsigned literal_bit_cost(unsigned width) {
    return 2 + width;
}
constexpr unsigned copy_bit_cost = longest_row_code_bits; // the copy code and its two fields

// Appends bit fields to the dump, most significant bit first, as the bit reader takes them.
struct bit_writer {
    std::vector<std::uint8_t>* bytes; // where whole bytes go
    std::uint64_t pending = 0;        // bits not yet in a whole byte, in the low bits
    unsigned pending_bits = 0;        // how many, 0 to 7
};

// Appends the low bit_count bits of value (up to 32), its highest first.
void put_bits(bit_writer& writer, std::uint32_t value, unsigned bit_count) {
    writer.pending = writer.pending << bit_count | (value & ((std::uint64_t{1} << bit_count) - 1));
    writer.pending_bits += bit_count;
    while (writer.pending_bits >= 8) {
        writer.pending_bits -= 8;
        writer.bytes->push_back(static_cast<std::uint8_t>(writer.pending >> writer.pending_bits));
    }
    writer.pending &= (std::uint64_t{1} << writer.pending_bits) - 1;
}

// Fills the last byte with 0 bits.
void flush_bits(bit_writer& writer) {
    if (writer.pending_bits > 0) {
        put_bits(writer, 0, 8 - writer.pending_bits);
    }
}

void put_code(bit_writer& writer, const row_code& code, unsigned width) {
    switch (code.kind) {
    case code_kind::repeat:
        put_bits(writer, repeat_code, 1);
        break;
    case code_kind::literal:
        put_bits(writer, literal_code, 2);
        put_bits(writer, code.value, width);
        break;
    case code_kind::copy:
        put_bits(writer, copy_code, 2);
        put_bits(writer, static_cast<std::uint32_t>(copy_reach - code.distance), copy_offset_bits);
        put_bits(writer, static_cast<std::uint32_t>(code.count - 1), copy_length_bits);
        break;
    }
}

constexpr unsigned unreached = std::numeric_limits<unsigned>::max();

// a + b, unreached when either is.
constexpr unsigned plus(unsigned a, unsigned b) {
    return a == unreached || b == unreached ? unreached : a + b;
}

// The fewest bits that code rows 0 to i - 1 of a section, and the codes that do it.
// Whatever codes come before a row i > 0 leave the current value at frame base + i - 1
// (every needed row ends up holding its frame), so the cost of rows i onwards depends on
// i alone; only row 0 depends on the value that the section starts with.
struct row_costs {
    // cost[i]: the fewest bits that code rows 0 to i - 1, ending exactly at row i - 1;
    // the code that reaches row i so, one field per array.
    std::array<unsigned, block_rows + 1> cost;
    std::array<code_kind, block_rows + 1> step_kind;
    std::array<std::uint8_t, block_rows + 1> step_value; // of a literal
    std::array<std::uint8_t, block_rows + 1> step_count; // of a copy
    // The cheapest copy that runs from its row to the last needed row and past it, and
    // so ends the section: its bits in all, and where it starts.
    unsigned open_copy_total;
    std::size_t open_copy_from;
};

// Fills t for section s. cost[i] never falls as i grows (codes that reach a row also
// reach every row before it, a copy cut short), so from the rows whose match runs to the
// section's end, the first one's copies reach every later row the cheapest way; and a
// copy from there is cheapest run to the end, unless the section must end on a copy that
// runs on from a later row: with_partial_copies asks for the shorter ones too.
void fill_row_costs(const register_section& s, bool starts_at_first_frame, bool with_partial_copies,
                    row_costs& t) {
    t.cost.fill(unreached);
    t.cost[0] = 0;
    t.open_copy_total = unreached;
    bool open_seen = false;
    for (std::size_t i = 0; i < s.needed; ++i) {
        const std::uint8_t value = s.frames[s.base + i];
        const bool repeats = i == 0 ? starts_at_first_frame : value == s.frames[s.base + i - 1];
        if (repeats && t.cost[i] + repeat_bit_cost < t.cost[i + 1]) {
            t.cost[i + 1] = t.cost[i] + repeat_bit_cost;
            t.step_kind[i + 1] = code_kind::repeat;
        }
        if (t.cost[i] + literal_bit_cost(s.width) < t.cost[i + 1]) {
            t.cost[i + 1] = t.cost[i] + literal_bit_cost(s.width);
            t.step_kind[i + 1] = code_kind::literal;
            t.step_value[i + 1] = value;
        }
        // The longest match; its distance is found once a copy is chosen.
        std::uint16_t longest = 0;
        for (const std::uint16_t length : s.match[i]) {
            longest = std::max(longest, length);
        }
        const unsigned with_copy = t.cost[i] + copy_bit_cost;
        if (longest == open_match && with_copy < t.open_copy_total) {
            t.open_copy_total = with_copy;
            t.open_copy_from = i;
        }
        const std::size_t rows = longest != open_match               ? longest
                                 : with_partial_copies && !open_seen ? s.needed - i
                                                                     : 0;
        open_seen = open_seen || longest == open_match;
        for (std::size_t count = 1; count <= rows; ++count) {
            const bool shorter = with_copy < t.cost[i + count];
            t.cost[i + count] = shorter ? with_copy : t.cost[i + count];
            t.step_kind[i + count] = shorter ? code_kind::copy : t.step_kind[i + count];
            t.step_count[i + count] =
                shorter ? static_cast<std::uint8_t>(count) : t.step_count[i + count];
        }
    }
}

// One way to code a section.
struct section_plan {
    unsigned bits = unreached;   // its first bit included; unreached when there is none
    bool unchanged = false;      // an unchanged block, else the row codes below
    std::vector<row_code> codes; // the row codes, in order
};

// The smallest distance at which rows from row on match for count rows.
std::size_t copy_distance(const register_section& s, std::size_t row, std::size_t count) {
    const auto& m = s.match[row];
    std::size_t distance = 1;
    while (m[distance - 1] != open_match && m[distance - 1] < count) {
        ++distance;
    }
    return distance;
}

// Sets plan to the row codes that reach row `to` the cheapest way, then last.
void plan_codes(const register_section& s, const row_costs& t, std::size_t to, const row_code& last,
                std::size_t repeats_of_last, unsigned bits, section_plan& plan) {
    plan.bits = bits;
    plan.unchanged = false;
    plan.codes.clear();
    plan.codes.insert(plan.codes.end(), repeats_of_last, last);
    for (std::size_t row = to; row > 0;) {
        row_code code = {t.step_kind[row], t.step_value[row], 0, t.step_count[row]};
        if (code.kind == code_kind::copy) {
            row -= code.count;
            code.distance = copy_distance(s, row, code.count);
        } else {
            --row;
        }
        plan.codes.push_back(code);
    }
    std::reverse(plan.codes.begin(), plan.codes.end());
}

// The cheapest coding of the section's rows, leaving any current value. Rows past the
// frames (in the last block) hold anything: repeats, or one copy when that is shorter.
void plan_any_end(const register_section& s, const row_costs& t, section_plan& plan) {
    const std::size_t free_rows = block_rows - s.needed;
    const unsigned free_cost =
        static_cast<unsigned>(std::min<std::size_t>(free_rows, copy_bit_cost));
    const unsigned through_free_rows = plus(t.cost[s.needed], free_cost);
    if (through_free_rows <= t.open_copy_total) {
        if (free_rows > copy_bit_cost) {
            plan_codes(s, t, s.needed, {code_kind::copy, 0, 1, free_rows}, 1, 1 + through_free_rows,
                       plan);
        } else {
            plan_codes(s, t, s.needed, {code_kind::repeat}, free_rows, 1 + through_free_rows, plan);
        }
        return;
    }
    const std::size_t from = t.open_copy_from;
    plan_codes(s, t, from,
               {code_kind::copy, 0, copy_distance(s, from, open_match), block_rows - from}, 1,
               1 + t.open_copy_total, plan);
}

// The cheapest coding of a whole block's rows that leaves next, the next block's first
// frame, as the current value. When the block's last frame is next, any coding does.
// Otherwise the last code must be a copy that runs past row 127: a copy at distance d
// from row i repeats rows i - d to 127 with a period of d, so running u rows past row
// 127 (0 <= u <= i) it ends on the value of row 127 - d + u for 1 <= u < d. The first
// such row that holds next gives the fewest extra rows u, and the copy may start at any
// row i >= u from which rows i to 127 match at distance d.
void plan_next_first_end(const register_section& s, const row_costs& t, std::uint8_t next,
                         const section_plan& any_end, section_plan& plan) {
    if (s.frames[s.base + block_rows - 1] == next) {
        plan = any_end;
        return;
    }
    plan.bits = unreached;
    // first_next[r]: the first row from r on that holds next; block_rows when none does.
    std::array<std::size_t, block_rows + 1> first_next{};
    first_next[block_rows] = block_rows;
    for (std::size_t r = block_rows; r-- > 0;) {
        first_next[r] = s.frames[s.base + r] == next ? r : first_next[r + 1];
    }
    unsigned best = unreached;
    std::size_t best_from = 0;
    std::size_t best_distance = 0;
    std::size_t best_past = 0;
    for (std::size_t d = 2; d <= copy_reach; ++d) {
        const std::size_t row = first_next[block_rows - d];
        if (row >= block_rows - 1) {
            continue; // next is not among rows 128 - d to 126
        }
        const std::size_t past = row + d - (block_rows - 1); // u above
        std::size_t first_open = block_rows;
        while (first_open > 0 && s.match[first_open - 1][d - 1] == open_match) {
            --first_open;
        }
        // The earliest row from which such a copy may start has the fewest bits before it.
        const std::size_t from = std::max(first_open, past);
        if (from < block_rows && plus(t.cost[from], copy_bit_cost) < best) {
            best = t.cost[from] + copy_bit_cost;
            best_from = from;
            best_distance = d;
            best_past = past;
        }
    }
    if (best != unreached) {
        plan_codes(s, t, best_from,
                   {code_kind::copy, 0, best_distance, block_rows - best_from + best_past}, 1,
                   1 + best, plan);
    }
}

// The two plans that the next block may want of a section, for one starting value.
struct section_plans {
    section_plan any_end;        // the fewest bits, whatever value the section leaves
    section_plan next_first_end; // the fewest that leave the next block's first frame
};

// Plans section s, which starts with the current value equal to its first frame or not.
// next is the next block's first frame, or negative for the last block.
void plan_section(const register_section& s, bool starts_at_first_frame, int next, row_costs& t,
                  section_plans& plans) {
    const bool last_block = next < 0;
    const std::uint8_t first = s.frames[s.base];
    const auto rows = s.frames.subspan(s.base, s.needed);
    if (starts_at_first_frame &&
        std::all_of(rows.begin(), rows.end(), [&](std::uint8_t v) { return v == first; })) {
        // An unchanged block, 1 bit, is the fewest; it leaves the first frame.
        plans.any_end.bits = 1;
        plans.any_end.unchanged = true;
        plans.any_end.codes.clear();
        if (!last_block && first == next) {
            plans.next_first_end = plans.any_end;
            return;
        }
        plans.next_first_end.bits = unreached;
        if (last_block) {
            return;
        }
        fill_row_costs(s, starts_at_first_frame, true, t);
        plan_next_first_end(s, t, static_cast<std::uint8_t>(next), plans.any_end,
                            plans.next_first_end);
        return;
    }
    const bool runs_on =
        !last_block && s.frames[s.base + block_rows - 1] != static_cast<std::uint8_t>(next);
    fill_row_costs(s, starts_at_first_frame, runs_on, t);
    plan_any_end(s, t, plans.any_end);
    plans.next_first_end.bits = unreached;
    if (!last_block) {
        plan_next_first_end(s, t, static_cast<std::uint8_t>(next), plans.any_end,
                            plans.next_first_end);
    }
}

// Chooses one register's sections across all its blocks in the fewest bits in all. Only
// one fact about what came before matters to a section: whether the current value that it
// starts with is its block's first frame (then row 0 may be a repeat, or the whole block
// unchanged). So two totals are carried from block to block: the fewest bits so far, and
// the fewest that leave the next block's first frame as the current value.
void plan_register(register_section& s, std::size_t frame_count, row_costs& t,
                   std::vector<section_plan>& chosen) {
    const std::size_t blocks = (frame_count + block_rows - 1) / block_rows;
    constexpr std::size_t any_end = 0;
    constexpr std::size_t next_first_end = 1;
    // ways[b][e]: block b's plan on the cheapest way to end e, and whether that way
    // starts the block with its first frame as the current value.
    struct way {
        section_plan plan;
        bool from_first_frame = false;
    };
    std::vector<std::array<way, 2>> ways(blocks);
    // The fewest bits before the block, for each end of the block before; every current
    // value starts at 0.
    unsigned so_far_any = 0;
    unsigned so_far_first = s.frames[0] == 0 ? 0 : unreached;
    std::array<section_plans, 2> plans; // [whether the section starts at its first frame]
    for (std::size_t b = 0; b < blocks; ++b) {
        s.base = b * block_rows;
        s.needed = std::min(block_rows, frame_count - s.base);
        const int next = s.base + block_rows < frame_count ? s.frames[s.base + block_rows] : -1;
        find_matches(s);
        // Starting at the first frame never costs more, and saves at most what it takes
        // to code the block without: a literal and a copy in place of an unchanged block.
        // So each start is planned only when it may be the cheaper way.
        const unsigned most_saved = 1 + literal_bit_cost(s.width) + copy_bit_cost;
        const std::array<unsigned, 2> start_bits = {
            so_far_any < so_far_first ? so_far_any : unreached,
            plus(so_far_any, most_saved) > so_far_first ? so_far_first : unreached};
        for (const std::size_t start : {std::size_t{0}, std::size_t{1}}) {
            if (start_bits[start] != unreached) {
                plan_section(s, start == 1, next, t, plans[start]);
            }
        }
        std::array<unsigned, 2> totals = {unreached, unreached};
        for (const std::size_t e : {any_end, next_first_end}) {
            for (const std::size_t start : {std::size_t{1}, std::size_t{0}}) {
                if (start_bits[start] == unreached) {
                    continue;
                }
                const section_plan& plan =
                    e == any_end ? plans[start].any_end : plans[start].next_first_end;
                const unsigned total = plus(start_bits[start], plan.bits);
                if (total < totals[e]) {
                    totals[e] = total;
                    ways[b][e].plan = plan;
                    ways[b][e].from_first_frame = start == 1;
                }
            }
        }
        so_far_any = totals[any_end];
        so_far_first = totals[next_first_end];
    }
    // Walk back from the last block, which may leave any value.
    chosen.resize(blocks);
    std::size_t e = any_end;
    for (std::size_t b = blocks; b-- > 0;) {
        chosen[b] = std::move(ways[b][e].plan);
        e = ways[b][e].from_first_frame ? next_first_end : any_end;
    }
}

// Writes one section.
void write_codes(const section_plan& plan, unsigned width, bit_writer& writer) {
    if (plan.unchanged) {
        put_bits(writer, unchanged_block_bit, 1);
        return;
    }
    put_bits(writer, row_codes_bit, 1);
    for (const row_code& code : plan.codes) {
        put_code(writer, code, width);
    }
}

// Whether every plane holds frame_count values that fit their registers' widths.
packing_status check_planes(const frame_planes& planes, std::uint16_t frame_count) {
    for (std::size_t r = 0; r < register_count; ++r) {
        if (planes[r].size() < frame_count) {
            return packing_status::plane_too_short;
        }
        const auto frames = planes[r].first(frame_count);
        if (std::any_of(frames.begin(), frames.end(),
                        [&](std::uint8_t v) { return v >> register_widths[r] != 0; })) {
            return packing_status::value_too_wide;
        }
    }
    return packing_status::ok;
}

} // namespace

void append_frame_count(std::vector<std::uint8_t>& out, std::uint16_t frame_count) {
    out.push_back(static_cast<std::uint8_t>(frame_count & 0xFFu));
    out.push_back(static_cast<std::uint8_t>(frame_count >> 8));
}

void find_matches(register_section& s) {
    // The frames of this block and the 128 before it (0 before frame 0), last row first,
    // so that the rows before each row lie in increasing order of their distance.
    std::array<std::uint8_t, copy_reach + block_rows> reversed{};
    const std::size_t rows = copy_reach + s.needed;
    for (std::size_t k = 0; k < rows; ++k) {
        if (s.base + k >= copy_reach) {
            reversed[rows - 1 - k] = s.frames[s.base + k - copy_reach];
        }
    }
    s.match[s.needed].fill(open_match);
    for (std::size_t i = s.needed; i-- > 0;) {
        const std::uint8_t value = reversed[s.needed - 1 - i];
        const std::uint8_t* const earlier = reversed.data() + (s.needed - i); // [d - 1]: d back
        const auto& after = s.match[i + 1];
        auto& here = s.match[i];
        for (std::size_t d = 0; d < copy_reach; ++d) {
            const auto longer = static_cast<std::uint16_t>(after[d] + (after[d] != open_match));
            here[d] = earlier[d] == value ? longer : std::uint16_t{0};
        }
    }
}

packing_status write_packed_dump(const frame_planes& planes, std::uint16_t frame_count,
                                 std::vector<std::uint8_t>& out) {
    if (const packing_status checked = check_planes(planes, frame_count);
        checked != packing_status::ok) {
        return checked;
    }
    std::array<std::vector<section_plan>, register_count> chosen;
    if (frame_count > 0) {
        auto s = std::make_unique<register_section>();
        auto t = std::make_unique<row_costs>();
        for (std::size_t r = 0; r < register_count; ++r) {
            s->frames = planes[r].first(frame_count);
            s->width = register_widths[r];
            plan_register(*s, frame_count, *t, chosen[r]);
        }
    }
    out.clear();
    append_frame_count(out, frame_count);
    bit_writer writer{&out};
    for (std::size_t b = 0; b * block_rows < frame_count; ++b) {
        for (std::size_t r = 0; r < register_count; ++r) {
            write_codes(chosen[r][b], register_widths[r], writer);
        }
    }
    flush_bits(writer);
    return packing_status::ok;
}
