// Reports of a run: readable text for people, JSON for tests and scripts.
#include "board/board.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace board {

namespace {

// One row per register and select pair, since the same register number can name different
// registers: 16 is Config with select 0 and Config1 with select 1.
struct Cp0Name {
    unsigned reg, sel;
    const char* name;
};
// Searched from start to end by cp0_name, so the order is free but each pair should appear once;
// the first match wins.
constexpr Cp0Name cp0_names[] = {
    {0, 0, "Index"},     {1, 0, "Random"},    {2, 0, "EntryLo0"},  {3, 0, "EntryLo1"},  {4, 0, "Context"},
    {4, 2, "UserLocal"}, {5, 0, "PageMask"},  {6, 0, "Wired"},     {7, 0, "HWREna"},    {8, 0, "BadVAddr"},
    {9, 0, "Count"},     {10, 0, "EntryHi"},  {11, 0, "Compare"},  {12, 0, "Status"},   {12, 1, "IntCtl"},
    {12, 2, "SRSCtl"},   {12, 3, "SRSMap"},   {13, 0, "Cause"},    {14, 0, "EPC"},      {15, 0, "PRId"},
    {15, 1, "EBase"},    {16, 0, "Config"},   {16, 1, "Config1"},  {16, 2, "Config2"},  {16, 3, "Config3"},
    {17, 0, "LLAddr"},   {18, 0, "WatchLo"},  {19, 0, "WatchHi"},  {23, 0, "Debug"},    {24, 0, "DEPC"},
    {25, 0, "PerfCtl0"}, {25, 1, "PerfCnt0"}, {26, 0, "ErrCtl"},   {27, 0, "CacheErr"}, {28, 0, "TagLo"},
    {28, 1, "DataLo"},   {29, 0, "TagHi"},    {29, 1, "DataHi"},   {30, 0, "ErrorEPC"}, {31, 0, "DESAVE"},
};

// Keyed by the whole 5-bit operation. 0x15 is 101 01 in binary: operation 5 on cache 1, the
// primary data cache, hence Hit_Writeback_Inv_D.
struct CacheName {
    unsigned op;
    const char* name;
};
// The primary-cache operations of MIPS32: bits 1..0 the cache, bits 4..2 the operation.
constexpr CacheName cache_names[] = {
    {0x00, "Index_Invalidate_I"}, {0x01, "Index_Writeback_Inv_D"}, {0x04, "Index_Load_Tag_I"},
    {0x05, "Index_Load_Tag_D"},   {0x08, "Index_Store_Tag_I"},     {0x09, "Index_Store_Tag_D"},
    {0x10, "Hit_Invalidate_I"},   {0x11, "Hit_Invalidate_D"},      {0x14, "Fill_I"},
    {0x15, "Hit_Writeback_Inv_D"}, {0x19, "Hit_Writeback_D"},      {0x1C, "Fetch_Lock_I"},
    {0x1D, "Fetch_Lock_D"},
};

// Yields exactly ten characters, "0x" and eight digits. Callers rely on that width: substr(8) on
// the result leaves the two lowest digits.
std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

std::string grouped(std::uint64_t v) {
    std::string s = std::to_string(v);
    // Works from the right so that an insertion does not shift the positions still to come:
    // 1234567 becomes 1234,567 at i = 4, then 1,234,567 at i = 1. The index is signed so that it
    // can drop to zero or below and end the loop; 123 starts at 0 and gets no comma.
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

// Returns s quoted and escaped, with output in plain ASCII whatever the input bytes are.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                // Console bytes are octets, not UTF-8: each goes out as the code point of
                // its value, so that a reader gets back the same bytes.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

// Console text as lines, the carriage return after each line feed folded away.
std::string console_lines(const std::string& console) {
    std::string out, line;
    // Set once a complete line has been written. It separates an empty console, which still gets
    // one bare "  | " row, from text that ended in a line feed, which needs nothing more.
    bool any = false;
    for (std::size_t i = 0; i < console.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(console[i]);
        if (c == '\n') {
            out += "  | " + line + "\n";
            line.clear();
            any = true;
            // Only a carriage return right after the line feed is dropped. One anywhere else,
            // including just before a line feed, is shown as \x0d.
            if (i + 1 < console.size() && console[i + 1] == '\r')
                ++i;
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            line += buf;
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    // Handles what is left after the last line feed: "ab\n\rcd" gives the row "ab" and then "cd
    // (no line end)".
    if (!line.empty() || !any)
        out += "  | " + line + (line.empty() ? "\n" : "  (no line end)\n");
    return out;
}

// One-line account of the end: the name of the kind, then what that kind has to tell. detail is
// used only for exceptions and faults, code only for exceptions.
std::string end_text(const RunResult& r) {
    const End& e = r.end;
    std::string s = to_string(e.kind);
    switch (e.kind) {
    case EndKind::kernel: s += ": the loader jumped to the kernel at " + hex(e.pc); break;
    case EndKind::halt: s += ": branch to itself at " + hex(e.pc); break;
    case EndKind::exception:
        s += ": " + e.detail + " (ExcCode " + std::to_string(e.code) + ") at " + hex(e.pc);
        break;
    case EndKind::budget: s += ": instruction budget spent, next block at " + hex(e.pc); break;
    case EndKind::fault: s += ": " + e.detail + ", at " + hex(e.pc); break;
    }
    // Without an exact PC, e.pc is the start of the block that was running, so the text must not
    // pass it off as the instruction itself.
    if (!e.pc_exact)
        s += " (the block that starts there)";
    return s;
}

}  // namespace

// Shared by the text and JSON reports. A pair missing from the table still gets a usable label:
// register 22, select 1 gives "CP0 22.1".
std::string cp0_name(unsigned reg, unsigned sel) {
    for (const auto& n : cp0_names)
        if (n.reg == reg && n.sel == sel)
            return n.name;
    return "CP0 " + std::to_string(reg) + "." + std::to_string(sel);
}

// Same scheme as cp0_name, for the CACHE operation field.
std::string cache_op_name(unsigned op) {
    for (const auto& n : cache_names)
        if (n.op == op)
            return n.name;
    // Keeps the last two hex digits: 0x1f is formatted as 0x0000001f and becomes "op 1f".
    return "op " + hex(op).substr(8);
}

// Writes the sections in a fixed order into one stream and returns the text; it prints nothing
// itself. Ranges are half-open, so end minus begin is the byte count. uart_log adds the list of
// accesses, while their totals are shown regardless.
std::string to_text(const RunResult& r, bool uart_log) {
    std::ostringstream o;
    o << "entered at " << hex(r.entry) << "; placed";
    for (const Region& g : r.loaded)
        o << " " << hex(g.begin) << ".." << hex(g.end) << " (" << grouped(g.end - g.begin) << " bytes)";
    o << "\n\nconsole (" << r.console.size() << " bytes):\n" << console_lines(r.console) << "\n";
    o << "end: " << end_text(r) << "\n";
    // Present only when a kernel entry was recorded. It can accompany any later end, such as an
    // exception inside the kernel.
    if (r.kernel) {
        const KernelEntry& k = *r.kernel;
        o << "kernel entry: a0=" << hex(k.args[0]) << " a1=" << hex(k.args[1]) << " a2=" << hex(k.args[2])
          << " a3=" << hex(k.args[3]) << " sp=" << hex(k.sp) << ", after " << grouped(k.insns) << " instructions\n";
    }

    const Instructions& in = r.insns;
    o << "\ninstructions: " << grouped(in.total) << "\n";
    // Routine names (demangled C++ ones are long) widen the name column for all rows.
    std::size_t width = 34;
    // The 4 is the indent of the routine rows. Taking the longest name keeps width - indent -
    // name.size() in row from going below zero, which for an unsigned type would ask for a huge
    // string. The fixed rows are well under 34.
    for (const auto* list : {&in.before_loader_by_symbol, &in.by_symbol})
        for (const InsnCount& c : *list)
            width = std::max(width, c.name.size() + 4);
    // Prints one name and count, with the counts right-aligned in 15 columns, enough for
    // 999,999,999,999. A longer count gets no padding and pushes the row out.
    auto row = [&](const std::string& name, std::uint64_t n, std::size_t indent) {
        const std::string count = grouped(n);
        o << std::string(indent, ' ') << name << std::string(width - indent - name.size(), ' ') << ' '
          << std::string(count.size() < 15 ? 15 - count.size() : 0, ' ') << count << "\n";
    };
    // Rows at indent 4 break down the row at indent 2 above them, so adding up the whole column
    // would count instructions twice.
    row("before the link address", in.before_loader, 2);
    for (const InsnCount& c : in.before_loader_by_symbol)
        row(c.name, c.insns, 4);
    row("at the link address", in.loader, 2);
    for (const InsnCount& c : in.by_symbol)
        row(c.name, c.insns, 4);
    row("kernel", in.kernel, 2);

    // CP0 moves and barriers, in the order they ran.
    struct Line {
        std::uint64_t seq;
        std::string text;
    };
    // The two logs are kept apart in the result; both are formatted into this list, then sorted on
    // seq so that a barrier shows between the CP0 moves it ran between.
    std::vector<Line> lines;
    for (const Cp0Access& a : r.cp0) {
        std::string t = a.write ? "mtc0 " : "mfc0 ";
        t += cp0_name(a.reg, a.sel);
        t += a.write ? " = " : " -> ";
        // An access without a known value must not show a number, as a.value would then mean
        // nothing.
        t += a.value_known ? hex(a.value) : std::string("(not modelled)");
        lines.push_back({a.seq, t + "  at " + hex(a.pc)});
    }
    for (const BarrierEvent& b : r.barriers)
        lines.push_back({b.seq, std::string(b.kind == Barrier::ehb ? "ehb" : "sync " + std::to_string(b.stype)) +
                                    "  at " + hex(b.pc)});
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.seq < b.seq; });
    o << "\ncp0 accesses and barriers: " << lines.size() << "\n";
    for (const Line& l : lines)
        o << "  " << l.text << "\n";

    o << "\ncache operations: " << r.cache_sites.size() << " site(s)\n";
    char buf[160];
    for (const CacheSite& s : r.cache_sites) {
        // The name column is 21 wide, the length of the longest table entry,
        // Index_Writeback_Inv_D. The strings from hex and grouped are temporaries that live until
        // this call ends, so their c_str pointers hold for as long as snprintf needs them.
        std::snprintf(buf, sizeof buf, "  at %s %-21s %10s x  %s .. %s%s\n", hex(s.pc).c_str(),
                      cache_op_name(s.op).c_str(), grouped(s.count).c_str(), hex(s.first).c_str(),
                      hex(s.last).c_str(), s.stride_line ? "  line by line" : "  (not line by line)");
        o << buf;
    }
    // No flag is tested here: the operations are listed whenever the result holds any.
    for (const CacheOp& c : r.cache_ops)
        o << "    " << hex(c.pc) << " " << cache_op_name(c.op) << " " << hex(c.addr) << "\n";

    // Counted from the logged accesses only. The total in the heading also includes uart_dropped:
    // 100 logged and 5 dropped show as 105 accesses, with the writes and reads adding up to 100.
    std::uint64_t reads = 0, writes = 0;
    for (const UartAccess& a : r.uart)
        (a.write ? writes : reads) += 1;
    o << "\nuart: " << grouped(r.uart.size() + r.uart_dropped) << " accesses (" << grouped(writes) << " writes, "
      << grouped(reads) << " reads" << (r.uart_dropped ? ", " + grouped(r.uart_dropped) + " past the log" : "")
      << ")\n";
    if (uart_log)
        for (const UartAccess& a : r.uart)
            o << "  " << (a.write ? "write " : "read  ") << hex(a.offset).substr(8) << " (" << a.size
              << " bytes) " << hex(a.value) << "\n";

    if (!r.allowed.empty()) {
        o << "\nallowed regions: " << r.allowed.size() << "\n";
        for (const Region& g : r.allowed)
            o << "  " << hex(g.begin) << ".." << hex(g.end) << " (" << grouped(g.end - g.begin) << " bytes)\n";
    }
    // With no allowed regions every change is reported, so the heading drops the word "outside".
    o << (r.allowed.empty() ? "\nRAM changed: " : "\nRAM changed outside the allowed regions: ");
    if (r.changed.empty())
        o << "none\n";
    else
        o << grouped(r.changed_bytes) << " bytes\n";
    // Sums the ranges printed. changed_bytes covers further ranges too when the list was cut
    // short, so the difference is what the last line reports: 5,000 changed with 4,200 listed
    // leaves 800.
    std::uint64_t listed = 0;
    for (const Region& g : r.changed) {
        o << "  " << hex(g.begin) << ".." << hex(g.end) << " (" << grouped(g.end - g.begin) << " bytes)\n";
        listed += g.end - g.begin;
    }
    if (r.changed_truncated)
        o << "  ... and " << grouped(r.changed_bytes - listed) << " bytes in further ranges\n";
    return o.str();
}

// Writes the result as a single JSON object on one line. Addresses and values are decimal numbers,
// since JSON has no hex form, and free text goes through json_string. The brackets are balanced by
// hand: the string that opens a section often closes the array before it, so moving a section
// means moving those brackets as well.
std::string to_json(const RunResult& r) {
    std::ostringstream o;
    // Writes one range as an object; the caller supplies the commas between elements.
    auto region = [&](const Region& g) { o << "{\"begin\":" << g.begin << ",\"end\":" << g.end << "}"; };
    const End& e = r.end;
    o << "{\"end\":{\"kind\":\"" << to_string(e.kind) << "\",\"pc\":" << e.pc
      << ",\"pc_exact\":" << (e.pc_exact ? "true" : "false") << ",\"code\":" << e.code
      << ",\"detail\":" << json_string(e.detail) << "}";
    o << ",\"kernel\":";
    if (r.kernel) {
        const KernelEntry& k = *r.kernel;
        o << "{\"a0\":" << k.args[0] << ",\"a1\":" << k.args[1] << ",\"a2\":" << k.args[2] << ",\"a3\":" << k.args[3]
          << ",\"sp\":" << k.sp << ",\"insns\":" << k.insns << "}";
    } else {
        // The key stays, with null as its value, so a reader can test it without checking whether
        // it exists.
        o << "null";
    }
    o << ",\"entry\":" << r.entry << ",\"loaded\":[";
    for (std::size_t i = 0; i < r.loaded.size(); ++i) {
        o << (i ? "," : "");
        region(r.loaded[i]);
    }
    o << "],\"console\":" << json_string(r.console);
    o << ",\"uart\":[";
    for (std::size_t i = 0; i < r.uart.size(); ++i) {
        const UartAccess& a = r.uart[i];
        // The comma goes before each element but the first, which leaves no trailing comma, as
        // JSON requires, and makes an empty list come out as [].
        o << (i ? "," : "") << "{\"op\":\"" << (a.write ? "w" : "r") << "\",\"offset\":" << a.offset
          << ",\"size\":" << a.size << ",\"value\":" << a.value << ",\"seq\":" << a.seq << "}";
    }
    o << "],\"uart_dropped\":" << r.uart_dropped;
    o << ",\"cp0\":[";
    for (std::size_t i = 0; i < r.cp0.size(); ++i) {
        const Cp0Access& a = r.cp0[i];
        // The unsigned() conversions here and below make sure that a small integer field prints as
        // a number; a stream writes an 8-bit one as a character.
        o << (i ? "," : "") << "{\"op\":\"" << (a.write ? "mtc0" : "mfc0") << "\",\"reg\":" << unsigned(a.reg)
          << ",\"sel\":" << unsigned(a.sel) << ",\"name\":" << json_string(cp0_name(a.reg, a.sel))
          << ",\"value\":" << (a.value_known ? std::to_string(a.value) : "null") << ",\"pc\":" << a.pc
          << ",\"seq\":" << a.seq << "}";
    }
    o << "],\"barriers\":[";
    // Kept as a separate array from cp0, unlike in the text report; seq lets a reader merge the
    // two in the order they ran.
    for (std::size_t i = 0; i < r.barriers.size(); ++i) {
        const BarrierEvent& b = r.barriers[i];
        o << (i ? "," : "") << "{\"kind\":\"" << (b.kind == Barrier::ehb ? "ehb" : "sync") << "\",\"stype\":"
          << unsigned(b.stype) << ",\"pc\":" << b.pc << ",\"seq\":" << b.seq << "}";
    }
    o << "],\"cache_sites\":[";
    for (std::size_t i = 0; i < r.cache_sites.size(); ++i) {
        const CacheSite& s = r.cache_sites[i];
        o << (i ? "," : "") << "{\"pc\":" << s.pc << ",\"op\":" << unsigned(s.op)
          << ",\"name\":" << json_string(cache_op_name(s.op)) << ",\"count\":" << s.count << ",\"first\":" << s.first
          << ",\"last\":" << s.last << ",\"stride_line\":" << (s.stride_line ? "true" : "false")
          << ",\"first_seq\":" << s.first_seq << ",\"last_seq\":" << s.last_seq << "}";
    }
    o << "],\"cache_ops\":[";
    for (std::size_t i = 0; i < r.cache_ops.size(); ++i) {
        const CacheOp& c = r.cache_ops[i];
        o << (i ? "," : "") << "{\"pc\":" << c.pc << ",\"op\":" << unsigned(c.op) << ",\"addr\":" << c.addr
          << ",\"seq\":" << c.seq << "}";
    }
    const Instructions& in = r.insns;
    // Closes cache_ops and opens insns, whose object ends only after both symbol arrays, at the
    // "]}" before changed.
    o << "],\"insns\":{\"total\":" << in.total << ",\"before_loader\":" << in.before_loader
      << ",\"loader\":" << in.loader << ",\"kernel\":" << in.kernel << ",\"by_symbol\":[";
    for (std::size_t i = 0; i < in.by_symbol.size(); ++i) {
        const InsnCount& c = in.by_symbol[i];
        o << (i ? "," : "") << "{\"name\":" << json_string(c.name) << ",\"addr\":" << c.addr
          << ",\"insns\":" << c.insns << "}";
    }
    o << "],\"before_loader_by_symbol\":[";
    for (std::size_t i = 0; i < in.before_loader_by_symbol.size(); ++i) {
        const InsnCount& c = in.before_loader_by_symbol[i];
        o << (i ? "," : "") << "{\"name\":" << json_string(c.name) << ",\"addr\":" << c.addr
          << ",\"insns\":" << c.insns << "}";
    }
    o << "]},\"changed\":[";
    for (std::size_t i = 0; i < r.changed.size(); ++i) {
        o << (i ? "," : "");
        region(r.changed[i]);
    }
    o << "],\"allowed\":[";
    for (std::size_t i = 0; i < r.allowed.size(); ++i) {
        o << (i ? "," : "");
        region(r.allowed[i]);
    }
    // changed_truncated tells the reader that the ranges in changed may add up to less than
    // changed_bytes.
    o << "],\"changed_bytes\":" << r.changed_bytes << ",\"changed_truncated\":"
      << (r.changed_truncated ? "true" : "false") << "}\n";
    return o.str();
}

}  // namespace board
