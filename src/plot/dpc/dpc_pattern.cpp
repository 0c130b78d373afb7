// The test pattern library: the word rows of the elements, the screens, the
// inch grid, and the builders of the numbered patterns of both tables.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"
#include "plot/dpc/dpc_tpg_private.h"
#include "product/prdctp/prdctp.h"

namespace {

// ---- Fixed elements ---------------------------------------------------------------------------

struct DpcTpgRows {
    // Key that El and MultipleScan match with strcmp; DPCPAT_ScreenRows and DPCPAT_ComputedRows
    // use their own names, so a name must not appear in both places.
    const char* name;
    // Words per row. The table holds words * rows entries, row by row, so a repeat longer than 16
    // pixels (tp_5hbars has 5 words) needs several words in one row.
    u16 words;
    u16 rows;
    // Passed to DPCTPG_ReplicationSet once the element is built; tp_hbars is the only fixed entry
    // with a value other than 1.
    u8 replication;
    // Static array of exactly words * rows entries; DPCTPG_ElementBuild and the copy_n in
    // MultipleScan read that many words.
    const u16* table;
};

// Each array below is one element's word rows. In DPCPAT_ScreenTile and the inch grid, pixel x of
// a row is bit 0x8000 >> (x % 16) of word x / 16, so a word's top bit is its first pixel.
constexpr u16 TP_OFF[] = {0x0000};
constexpr u16 TP_ON[] = {0xFFFF};
constexpr u16 TP_1HBARS[] = {0x5555};
constexpr u16 TP_2HBARS[] = {0xCCCC};
constexpr u16 TP_2H6BARS[] = {0xC0C0};
constexpr u16 TP_3HBARS[] = {0xE38E, 0x38E3, 0x8E38};
constexpr u16 TP_4HBARS[] = {0xF0F0};
constexpr u16 TP_5HBARS[] = {0xF83E, 0x0F83, 0xE0F8, 0x3E0F, 0x83E0};
constexpr u16 TP_6HBARS[] = {0xFC0F, 0xC0FC, 0x0FC0};
constexpr u16 TP_1H2BARS[] = {0x9249, 0x2492, 0x4924};
// One word per row: the pattern changes from row to row and is uniform along each row, so its
// length equals the row count given in DPCPAT_ROWS.
constexpr u16 TP_2VBARS[] = {0xFFFF, 0xFFFF, 0x0000, 0x0000};
constexpr u16 TP_3VBARS[] = {0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0x0000, 0x0000};
constexpr u16 TP_4VBARS[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0x0000, 0x0000, 0x0000};
constexpr u16 TP_5VBARS[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                             0x0000, 0x0000, 0x0000, 0x0000, 0x0000};
constexpr u16 TP_6VBARS[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                             0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000};
constexpr u16 TP_8VBARS[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                             0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000};
constexpr u16 TP_1CHKBRD[] = {0x5555, 0xAAAA};
constexpr u16 TP_2CHKBRD[] = {0xCCCC, 0xCCCC, 0x3333, 0x3333};
constexpr u16 TP_3CHKBRD[] = {0xE38E, 0x38E3, 0x8E38, 0xE38E, 0x38E3, 0x8E38,
                              0xE38E, 0x38E3, 0x8E38, 0x1C71, 0xC71C, 0x71C7,
                              0x1C71, 0xC71C, 0x71C7, 0x1C71, 0xC71C, 0x71C7};
constexpr u16 TP_4CHKBRD[] = {0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0, 0x0F0F, 0x0F0F, 0x0F0F, 0x0F0F};
constexpr u16 TP_8CHKBRD[] = {0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00,
                              0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF};
constexpr u16 TP_3DBARS[] = {0xE38E, 0x38E3, 0x8E38, 0xC71C, 0x71C7, 0x1C71,
                             0x8E38, 0xE38E, 0x38E3, 0x1C71, 0xC71C, 0x71C7,
                             0x38E3, 0x8E38, 0xE38E, 0x71C7, 0x1C71, 0xC71C};
constexpr u16 TP_1X3IN4X6[] = {0x8888, 0x8888, 0x8888, 0x0000, 0x0000, 0x0000};
constexpr u16 TP_HBARS[] = {0x5555, 0x3333, 0x0F0F, 0x00FF};
constexpr u16 TP_DPE1[] = {0x5557, 0xAAAA, 0xAAAA, 0x7555};
constexpr u16 TP_DPE2[] = {0xAAAA, 0x5557, 0x7555, 0xAAAA};
constexpr u16 TP_SCR75_HIGH[] = {0x7777, 0x7777, 0xDDDD, 0xDDDD};
constexpr u16 VERTICAL_DASH_LINE[] = {0xFFF0, 0x0000, 0x0FFF};
// The 50 % screen at 45 degrees, 11.3 pixels.
constexpr u16 TP_SCR50_45[] = {0xF00F, 0xF00F, 0xF00F, 0xF00F, 0x0FF0, 0x0FF0, 0x0FF0, 0x0FF0,
                               0x0FF0, 0x0FF0, 0x0FF0, 0x0FF0, 0xF00F, 0xF00F, 0xF00F, 0xF00F};

// Searched in order by El and MultipleScan. For every entry, words * rows equals its array's
// length (tp_3chkbrd: 3 * 6 = 18); a new entry must keep that rule.
constexpr DpcTpgRows DPCPAT_ROWS[] = {
    {"tp_off", 1, 1, 1, TP_OFF},
    {"tp_on", 1, 1, 1, TP_ON},
    {"tp_1hbars", 1, 1, 1, TP_1HBARS},
    {"tp_2hbars", 1, 1, 1, TP_2HBARS},
    {"tp_2h6bars", 1, 1, 1, TP_2H6BARS},
    {"tp_3hbars", 3, 1, 1, TP_3HBARS},
    {"tp_4hbars", 1, 1, 1, TP_4HBARS},
    {"tp_5hbars", 5, 1, 1, TP_5HBARS},
    {"tp_6hbars", 3, 1, 1, TP_6HBARS},
    {"tp_1h2bars", 3, 1, 1, TP_1H2BARS},
    {"tp_2vbars", 1, 4, 1, TP_2VBARS},
    {"tp_3vbars", 1, 6, 1, TP_3VBARS},
    {"tp_4vbars", 1, 8, 1, TP_4VBARS},
    {"tp_5vbars", 1, 10, 1, TP_5VBARS},
    {"tp_6vbars", 1, 12, 1, TP_6VBARS},
    {"tp_8vbars", 1, 16, 1, TP_8VBARS},
    {"tp_1chkbrd", 1, 2, 1, TP_1CHKBRD},
    {"tp_2chkbrd", 1, 4, 1, TP_2CHKBRD},
    {"tp_3chkbrd", 3, 6, 1, TP_3CHKBRD},
    {"tp_4chkbrd", 1, 8, 1, TP_4CHKBRD},
    {"tp_8chkbrd", 1, 16, 1, TP_8CHKBRD},
    {"tp_3dbars", 3, 6, 1, TP_3DBARS},
    {"tp_1x3in4x6", 1, 6, 1, TP_1X3IN4X6},
    {"tp_hbars", 4, 1, 8, TP_HBARS},
    {"tp_dpe1", 2, 2, 1, TP_DPE1},
    {"tp_dpe2", 2, 2, 1, TP_DPE2},
    {"tp_scr75_0pct_highlinescreen", 1, 4, 1, TP_SCR75_HIGH},
    {"vertical_dash_line", 3, 1, 1, VERTICAL_DASH_LINE},
};

// Screens: percentage in tenths, angle and cell.
enum class DpcScreen : u8 { Deg45Px11, Deg0Px16, Deg45Px8 };

// Selects the period, angle and tile size that DPCPAT_ScreenRows passes to DPCPAT_ScreenTile.
struct DpcScreenName {
    DpcScreen kind;
    // Share of set pixels in tenths of a percent: 23 means 2.3 %, 875 means 87.5 %.
    u16 tenths;
    const char* name;
};

// Name-keyed list of computed screens. The kind fixes the geometry, and tenths fixes how many
// pixels of the tile are set.
constexpr DpcScreenName DPCPAT_SCREENS[] = {
    {DpcScreen::Deg45Px11, 23, "tp_scr2.3_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 31, "tp_scr3.1_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 39, "tp_scr3.9_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 47, "tp_scr4.7_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 55, "tp_scr5.5_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 70, "tp_scr7.0_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 125, "tp_scr12.5_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 200, "tp_scr20_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 300, "tp_scr30_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 400, "tp_scr40_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 500, "tp_scr50_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 600, "tp_scr60_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 700, "tp_scr70_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 800, "tp_scr80_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 875, "tp_scr87.5_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 930, "tp_scr93.0_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 945, "tp_scr94.5_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 953, "tp_scr95.3_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 961, "tp_scr96.1_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 969, "tp_scr96.9_45deg_11_3pix"},
    {DpcScreen::Deg45Px11, 977, "tp_scr97.7_45deg_11_3pix"},
    {DpcScreen::Deg0Px16, 70, "tp_scr7.0_0deg_16pix"},
    {DpcScreen::Deg0Px16, 125, "tp_scr12.5_0deg_16pix"},
    {DpcScreen::Deg0Px16, 301, "tp_scr30.1_0deg_16pix"},
    {DpcScreen::Deg0Px16, 500, "tp_scr50.0_0deg_16pix"},
    {DpcScreen::Deg0Px16, 699, "tp_scr69.9_0deg_16pix"},
    {DpcScreen::Deg0Px16, 875, "tp_scr87.5_0deg_16pix"},
    {DpcScreen::Deg0Px16, 930, "tp_scr93.0_0deg_16pix"},
    {DpcScreen::Deg0Px16, 969, "tp_scr96.9_0deg_16pix"},
    {DpcScreen::Deg45Px8, 70, "tp_scr7.0_45deg_8_49pix"},
    {DpcScreen::Deg45Px8, 125, "tp_scr12.5_45deg_8_49pix"},
    {DpcScreen::Deg45Px8, 301, "tp_scr30.1_45deg_8_49pix"},
    {DpcScreen::Deg45Px8, 500, "tp_scr50.0_45deg_8_49pix"},
    {DpcScreen::Deg45Px8, 699, "tp_scr69.9_45deg_8_49pix"},
    {DpcScreen::Deg45Px8, 875, "tp_scr87.5_45deg_8_49pix"},
    {DpcScreen::Deg45Px8, 930, "tp_scr93.0_45deg_8_49pix"},
    {DpcScreen::Deg45Px8, 969, "tp_scr96.9_45deg_8_49pix"},
};

// A screen tile of `words` x `rows`: the given share of its pixels set,
// grown as round dots around the cell centres (a spot function of period
// `period` pixels at `angle` degrees).
void DPCPAT_ScreenTile(u16 words, u16 rows, double period, double angle, u16 tenths, u16* tile) {
    // Tile width in pixels. The whole tile has cells = words * 16 * rows pixels and must fit the
    // 768-entry order array; the largest caller (3 x 12) needs 576.
    const u32 width = words * 16u;
    const u32 cells = width * rows;
    // One entry per pixel: a sort key and the pixel's index in row-major order.
    std::array<std::pair<double, u32>, 48 * 16> order{};
    // Degrees to radians; u and v below are the pixel coordinates rotated by this angle.
    const double radians = angle * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    for (u32 y = 0; y < rows; ++y) {
        for (u32 x = 0; x < width; ++x) {
            // One period along either rotated axis spans 2 pi, so cos u and cos v peak once per
            // cell.
            const double u = (x * c + y * s) * 2.0 * 3.14159265358979323846 / period;
            const double v = (-x * s + y * c) * 2.0 * 3.14159265358979323846 / period;
            // The spot value cos u + cos v is 2 at a cell centre and falls toward the cell edges.
            // Negating it makes centre pixels the smallest keys, so the ascending sort lists them
            // first.
            order[y * width + x] = {-(std::cos(u) + std::cos(v)), y * width + x};
        }
    }
    // Only the first cells entries are sorted. Equal keys fall back to the pixel index through the
    // pair comparison, so the order, and hence the tile, is deterministic.
    std::stable_sort(order.begin(), order.begin() + cells);
    // The tile is cleared first because only set bits are written below.
    std::fill_n(tile, words * rows, 0);
    // Rounded count of pixels to set. For 256 cells: 125 tenths gives (32000 + 500) / 1000 = 32,
    // and 23 tenths gives (5888 + 500) / 1000 = 6.
    const u32 on = (cells * tenths + 500) / 1000;
    // The first `on` pixels of the fixed order are set, so dots grow outward from the centres. For
    // the same period and angle, a higher share sets every pixel a lower share sets.
    for (u32 i = 0; i < on; ++i) {
        const u32 pixel = order[i].second;
        const u32 y = pixel / width;
        const u32 x = pixel % width;
        // Pixel x = 18 in row y lands in word y * words + 1 as bit 0x8000 >> 2 = 0x2000.
        tile[y * words + x / 16] =
            static_cast<u16>(tile[y * words + x / 16] | (0x8000u >> (x % 16)));
    }
}

// Word rows of a screen, built into `tile` (at most 3 x 16 words); gives the
// words per row and the rows.
bool DPCPAT_ScreenRows(const char* name, u16* tile, u16* words, u16* rows) {
    // The 50 % screen at 45 degrees with an 11.3-pixel cell is copied from the fixed TP_SCR50_45
    // table, not computed.
    if (std::strcmp(name, "tp_scr50_45deg_11_3pix") == 0) {
        std::copy(std::begin(TP_SCR50_45), std::end(TP_SCR50_45), tile);
        *words = 1;
        *rows = 16;
        return true;
    }
    // Linear search; the first entry whose name matches decides the geometry.
    for (const DpcScreenName& screen : DPCPAT_SCREENS) {
        if (std::strcmp(screen.name, name) != 0) {
            continue;
        }
        // Deg45Px11 and Deg0Px16 produce 1-word x 16-row tiles (16 x 16 pixels). Deg45Px8 produces
        // 3 words x 12 rows (48 x 12 pixels).
        switch (screen.kind) {
        case DpcScreen::Deg45Px11:
            *words = 1;
            *rows = 16;
            DPCPAT_ScreenTile(1, 16, 11.3, 45.0, screen.tenths, tile);
            break;
        case DpcScreen::Deg0Px16:
            *words = 1;
            *rows = 16;
            DPCPAT_ScreenTile(1, 16, 16.0, 0.0, screen.tenths, tile);
            break;
        case DpcScreen::Deg45Px8:
            *words = 3;
            *rows = 12;
            DPCPAT_ScreenTile(3, 12, 8.49, 45.0, screen.tenths, tile);
            break;
        }
        return true;
    }
    // The name is not a screen; callers go on to DPCPAT_ComputedRows. The outputs are left
    // untouched.
    return false;
}

// Rows of the computed bar elements and the complemented checkerboards.
bool DPCPAT_ComputedRows(const char* name, u16* table, u16* words, u16* rows, u8* replication) {
    // tp_vbars and tp_dbars share one layout: 4 words per row, 16 rows, replication 8.
    if (std::strcmp(name, "tp_vbars") == 0 || std::strcmp(name, "tp_dbars") == 0) {
        // The character after "tp_" tells the two apart: 'd' for the diagonal version, 'v' for the
        // vertical one.
        const bool diagonal = name[3] == 'd';
        *words = 4;
        *rows = 16;
        *replication = 8;
        for (u16 r = 0; r < 16; ++r) {
            for (u16 j = 0; j < 4; ++j) {
                if (diagonal) {
                    const u16 base = TP_HBARS[j];
                    // Row r holds each TP_HBARS word rotated left by r bits. The (16 - r) % 16
                    // makes row 0 shift right by 0 instead of 16, so row 0 equals TP_HBARS itself.
                    table[r * 4 + j] = static_cast<u16>((base << r) | (base >> ((16 - r) % 16)));
                } else {
                    // Word j is all set in rows where bit j of r is clear, so column j changes
                    // every 2^j rows. For r = 5 the words are 0x0000, 0xFFFF, 0x0000, 0xFFFF.
                    table[r * 4 + j] = ((r >> j) & 1) == 0 ? 0xFFFF : 0x0000;
                }
            }
        }
        return true;
    }
    // The 5- and 6-pixel checkerboards reuse the horizontal bar words. The first half of the rows
    // holds the bars and the second half holds their complement.
    if (std::strcmp(name, "tp_5chkbrd") == 0 || std::strcmp(name, "tp_6chkbrd") == 0) {
        const bool five = name[3] == '5';
        const u16* row = five ? TP_5HBARS : TP_6HBARS;
        *words = five ? 5 : 3;
        *rows = five ? 10 : 12;
        *replication = 1;
        // Half is 5 rows for the 5-word board (50 words in all) and 6 rows for the 3-word board
        // (36 words).
        const u16 half = *rows / 2;
        for (u16 r = 0; r < *rows; ++r) {
            for (u16 j = 0; j < *words; ++j) {
                table[r * *words + j] = r < half ? row[j] : static_cast<u16>(~row[j]);
            }
        }
        return true;
    }
    // Matches "tp_dpe" followed by exactly one character; a digit not handled below returns false.
    // tp_dpe1 and tp_dpe2 fail here but are found first in DPCPAT_ROWS by El.
    if (std::strncmp(name, "tp_dpe", 6) == 0 && name[7] == '\0') {
        *replication = 1;
        switch (name[6]) {
        case '3':
        case '4':
            *words = 16;
            *rows = 1;
            // One 256-pixel row. Word j has only bit j set (dpe3) or only bit j clear (dpe4), so
            // the odd bit moves one place per word: 0x0001 at j = 0, 0x8000 at j = 15.
            for (u16 j = 0; j < 16; ++j) {
                const u16 one = static_cast<u16>(1u << j);
                table[j] = name[6] == '3' ? one : static_cast<u16>(~one);
            }
            return true;
        case '6':
            *words = 1;
            *rows = 16;
            // One word per row; row r has only bit r clear, so the clear bit moves one place per
            // row over 16 rows.
            for (u16 r = 0; r < 16; ++r) {
                table[r] = static_cast<u16>(~(1u << r));
            }
            return true;
        case '7':
            *words = 60;
            *rows = 1;
            // One 960-pixel row: the first 30 words are set and the last 30 clear. The 1024-word
            // buffers in El and MultipleScan hold it.
            for (u16 j = 0; j < 60; ++j) {
                table[j] = j < 30 ? 0xFFFF : 0x0000;
            }
            return true;
        default:
            return false;
        }
    }
    return false;
}

// ---- The build of one pattern -----------------------------------------------------------------

struct DpcPatternBuild {
    // Main-scan dpi. It sizes the inch grid and the edge marks, and sets the replication in the
    // horizontal microbands.
    u16 m; // main-scan dpi
    // Sub-scan dpi. Inch converts mils to scans with it, and several builders use it directly as
    // one inch of scans.
    u16 s; // sub-scan dpi
    // Used as a scan count by TP_Debris and TP_Dpe.
    u16 p; // pixels per stroke
    // (s + 100) / 200 is 5 mils in scans, rounded: at 2400 dpi, 2500 / 200 = 12.
    u32 g; // the 5-mil gap in scans
    // First nonzero result from any step. Every helper checks it before acting, so after a failure
    // nothing more is built or scheduled, and Finish returns this code.
    u16 code;
};

// Build state shared by every helper below. Begin must run first for each pattern, because it
// resets the gap and the error code.
DpcPatternBuild g_build;

// The element of that name in the current build, built on first use.
u16 El(const char* name) {
    // An element already in g_tpg_build under that name is reused rather than built again, so a
    // name used in several bands costs one element.
    for (u16 i = 0; i < g_tpg_build.elements; ++i) {
        if (std::strcmp(g_tpg_build.element[i].name, name) == 0) {
            return i;
        }
    }
    u16 element = 0;
    // Once an error is recorded, nothing more is built. The 0 returned here is not scheduled,
    // because Add and Until check the code first.
    if (g_build.code != 0) {
        return 0;
    }
    // Lookup order: fixed rows, then screens, then computed elements. The first match is built and
    // its index returned.
    for (const DpcTpgRows& rows : DPCPAT_ROWS) {
        if (std::strcmp(rows.name, name) == 0) {
            g_build.code =
                DPCTPG_ElementBuild(rows.name, rows.table, rows.words, rows.rows, &element);
            if (g_build.code == 0) {
                DPCTPG_ReplicationSet(element, rows.replication);
            }
            // Index 0 is also a valid element, so callers must test g_build.code, not the returned
            // index.
            return element;
        }
    }
    // 1024 words, enough for every screen tile and computed element (the largest, tp_dpe7, is 60
    // words).
    u16 table[64 * 16];
    u16 words = 0;
    u16 rows = 0;
    u8 replication = 1;
    // DPCPAT_ScreenRows never sets a replication, so screens keep the 1 set above; computed bars
    // may set it to 8.
    if (DPCPAT_ScreenRows(name, table, &words, &rows) ||
        DPCPAT_ComputedRows(name, table, &words, &rows, &replication)) {
        g_build.code = DPCTPG_ElementBuild(name, table, words, rows, &element);
        if (g_build.code == 0) {
            DPCTPG_ReplicationSet(element, replication);
        }
        return element;
    }
    // An unknown name records DPC_ERR_WRITE_UNDEFINED, which ends the whole pattern.
    g_build.code = DPC_ERR_WRITE_UNDEFINED;
    return 0;
}

// Schedules the named element for `scans` scans; nothing happens once the build has failed.
void Add(const char* name, u32 scans) {
    const u16 element = El(name);
    if (g_build.code == 0) {
        g_build.code = DPCTPG_ScheduleAdd(element, scans);
    }
}

// Schedules the named element with DPCTPG_ScheduleAddUntil, which takes an absolute scan position
// rather than a count; callers pass scans computed by Inch or from s.
void Until(const char* name, u32 scan) {
    const u16 element = El(name);
    if (g_build.code == 0) {
        g_build.code = DPCTPG_ScheduleAddUntil(element, scan);
    }
}

// A band: the 5-mil gap, then the element up to the scan.
void Band(const char* name, u32 scan) {
    // Every band opens with g blank scans, so adjacent bands stay separated by 5 mils.
    Add("tp_off", g_build.g);
    Until(name, scan);
}

// The scan of a position in thousandths of an inch.
u32 Inch(u32 mils) {
    // Rounded mils * s / 1000, computed in 64 bits because TP_StepWedge passes 28368 mils. At 2400
    // dpi, Inch(1500) = 3600 and Inch(45) = 108.
    return static_cast<u32>((static_cast<u64>(mils) * g_build.s + 500) / 1000);
}

u16 Begin(u16 m, u16 s, u16 p) {
    // Clears the error code and derives the 5-mil gap from the sub-scan dpi. The element list in
    // g_tpg_build is not touched here.
    g_build = {m, s, p, static_cast<u32>((s + 100) / 200), 0};
    return 0;
}

u16 Finish() {
    if (g_build.code == 0) {
        // The schedule is only finished when every step succeeded; otherwise the first error is
        // returned unchanged.
        DPCTPG_ScheduleFinish();
    }
    return g_build.code;
}

// A one-element pattern of n scans.
u16 Simple(const char* name, u32 scans) {
    // Builders pass one full repeat of the element's rows as the count, for example 6 for
    // tp_3vbars and 16 for the screens.
    Add(name, scans);
    return Finish();
}

// Bands ending every 1.5 inches.
u16 Bands(const char* const* names, u16 count) {
    // Band i ends at 1.5 * (i + 1) inches, so 13 names end at 19.5 inches and 15 names at 22.5
    // inches.
    for (u16 i = 0; i < count; ++i) {
        Band(names[i], Inch(1500u * (i + 1)));
    }
    return Finish();
}

// Schedules the inch grid up to `scan`. The grid is reused if an element named "inch_ticks"
// exists; otherwise it is built from the main-scan dpi by DPCTPG_InchGridBuild.
void InchTicks(u32 scan) {
    u16 element = 0;
    for (u16 i = 0; i < g_tpg_build.elements; ++i) {
        if (std::strcmp(g_tpg_build.element[i].name, "inch_ticks") == 0) {
            element = i;
            if (g_build.code == 0) {
                g_build.code = DPCTPG_ScheduleAddUntil(element, scan);
            }
            return;
        }
    }
    if (g_build.code == 0) {
        g_build.code = DPCTPG_InchGridBuild(g_build.m, &element);
    }
    if (g_build.code == 0) {
        g_build.code = DPCTPG_ScheduleAddUntil(element, scan);
    }
}

// The leading-edge stem or bar: one inch of main scan with a solid run.
void EdgeMark(const char* name, bool stem, u32 scan) {
    // The search does not stop at the first match, so the last element with that name is used.
    u16 element = 0;
    bool found = false;
    for (u16 i = 0; i < g_tpg_build.elements; ++i) {
        if (std::strcmp(g_tpg_build.element[i].name, name) == 0) {
            element = i;
            found = true;
        }
    }
    if (!found && g_build.code == 0) {
        // Layout in words of one inch of main scan: e words blank (about 0.2 inch), a solid run
        // (0.233 inch for a stem, 0.047 for a bar), then blank to the end. At 2400 dpi: total 150,
        // e 30, stem run 34, bar run 7.
        const u32 m = g_build.m;
        const u32 total = m / 16;
        // Clamping e to total and run to total - e keeps total - e - run from going below zero.
        const u32 e = std::min<u32>((2 * m + 5) / 160, total);
        const u32 run =
            std::min<u32>(stem ? (233 * m + 500) / 16000 : (47 * m + 500) / 16000, total - e);
        g_build.code = DPCTPG_ElementOpen(name, 1, &element);
        if (g_build.code == 0 && e > 0) {
            g_build.code = DPCTPG_WordsFill(element, 0x0000, static_cast<u16>(e));
        }
        if (g_build.code == 0 && run > 0) {
            g_build.code = DPCTPG_WordsFill(element, 0xFFFF, static_cast<u16>(run));
        }
        if (g_build.code == 0 && total - e - run > 0) {
            g_build.code = DPCTPG_WordsFill(element, 0x0000, static_cast<u16>(total - e - run));
        }
        // With m below 16, total is 0 and no words were filled; one blank word is added so the
        // element is never empty.
        if (g_build.code == 0 && g_tpg_build.element[element].words == 0) {
            g_build.code = DPCTPG_WordAdd(element, 0x0000);
        }
        if (g_build.code == 0) {
            g_build.code = DPCTPG_ElementClose(element);
        }
    }
    if (g_build.code == 0) {
        g_build.code = DPCTPG_ScheduleAddUntil(element, scan);
    }
}

// Sixteen one-row elements, one per row phase, each from rows of others.
struct DpcPhaseSource {
    // Element to sample, looked up by name. When null, row_mask is used instead.
    const char* name;
    // Used only when name is null: this word is placed as it stands in every phase's row (0xC0C0,
    // 0xFFFF, 0x0000 in the callers). With a name set, it is not read.
    u16 row_mask; // row phase c mod (mask + 1)
};

// Builds and schedules 16 one-scan elements in turn. Element c takes one word from each source:
// the first word of that source's row c % rows. Each source becomes one column word, so count must
// be at most 16.
void MultipleScan(const DpcPhaseSource* sources, u16 count, u32 replication) {
    static const char* const NAMES[16] = {
        "Multiple Scan 0",  "Multiple Scan 1",  "Multiple Scan 2",  "Multiple Scan 3",
        "Multiple Scan 4",  "Multiple Scan 5",  "Multiple Scan 6",  "Multiple Scan 7",
        "Multiple Scan 8",  "Multiple Scan 9",  "Multiple Scan 10", "Multiple Scan 11",
        "Multiple Scan 12", "Multiple Scan 13", "Multiple Scan 14", "Multiple Scan 15",
    };
    // Replication is clamped to 1..255 to fit a u8: 0 becomes 1 and 360 becomes 255.
    const u8 rep = static_cast<u8>(std::clamp<u32>(replication, 1, 255));
    // Stops at the first failed phase; Finish then returns that code.
    for (u16 c = 0; c < 16 && g_build.code == 0; ++c) {
        u16 row[16];
        for (u16 i = 0; i < count; ++i) {
            if (sources[i].name == nullptr) {
                row[i] = sources[i].row_mask;
                continue;
            }
            u16 table[64 * 16];
            u16 words = 0;
            u16 rows = 0;
            u8 unused = 1;
            // Lookup order here is screens, computed, then fixed rows, unlike El. The `!found`
            // test keeps a later fixed entry from overwriting an earlier match.
            bool found = DPCPAT_ScreenRows(sources[i].name, table, &words, &rows) ||
                         DPCPAT_ComputedRows(sources[i].name, table, &words, &rows, &unused);
            for (const DpcTpgRows& fixed : DPCPAT_ROWS) {
                if (!found && std::strcmp(fixed.name, sources[i].name) == 0) {
                    std::copy_n(fixed.table, fixed.words * fixed.rows, table);
                    words = fixed.words;
                    rows = fixed.rows;
                    found = true;
                }
            }
            // Sources with fewer rows repeat: tp_2chkbrd (4 rows) at c = 5 gives row 1. An unknown
            // name contributes a blank word rather than an error.
            row[i] = found ? table[(c % rows) * words] : 0;
        }
        u16 element = 0;
        g_build.code = DPCTPG_ElementOpen(NAMES[c], rep, &element);
        if (g_build.code == 0) {
            g_build.code = DPCTPG_RowAdd(element, row, count);
        }
        if (g_build.code == 0) {
            g_build.code = DPCTPG_ElementClose(element);
        }
        if (g_build.code == 0) {
            g_build.code = DPCTPG_ScheduleAdd(element, 1);
        }
    }
}

// ---- Builders --------------------------------------------------------------------------------

constexpr const char* SCREENS_UNIVERSAL[] = {
    "tp_vbars",
    "tp_hbars",
    "tp_dbars",
    "tp_scr3.1_45deg_11_3pix",
    "tp_scr7.0_45deg_11_3pix",
    "tp_scr12.5_45deg_11_3pix",
    "tp_scr20_45deg_11_3pix",
    "tp_scr30_45deg_11_3pix",
    "tp_scr40_45deg_11_3pix",
    "tp_scr50_45deg_11_3pix",
    "tp_scr60_45deg_11_3pix",
    "tp_scr70_45deg_11_3pix",
    "tp_scr80_45deg_11_3pix",
    "tp_scr87.5_45deg_11_3pix",
    "tp_scr93.0_45deg_11_3pix",
    "tp_scr96.9_45deg_11_3pix",
};

// Layout in sub-scan: g / 2 solid scans, inch ticks to 45 mils, then 16 bands ending every 50 mils
// from 95 to 845. A solid band follows to 950, then ticks, and solid to one inch. At 2400 dpi, g =
// 12: solid 6 scans, ticks to 108, final ticks to 2394, solid to 2400.
u16 TP_Universal(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    const u32 g = g_build.g;
    Add("tp_on", g / 2);
    InchTicks(Inch(45));
    for (u16 i = 0; i < 16; ++i) {
        Band(SCREENS_UNIVERSAL[i], Inch(95 + 50u * i));
    }
    Band("tp_on", Inch(950));
    // s - g + g / 2 ends the ticks half a gap before the inch, mirroring the g / 2 solid lead at
    // the start.
    InchTicks(s - g + g / 2);
    Until("tp_on", s);
    return Finish();
}

u16 TP_Microband(u16 m, u16 s, u16 p) {
    static constexpr const char* NAMES[] = {
        "tp_3vbars",
        "tp_3hbars",
        "tp_3dbars",
        "tp_on",
        "tp_scr96.9_45deg_11_3pix",
        "tp_scr93.0_45deg_11_3pix",
        "tp_scr87.5_45deg_11_3pix",
        "tp_scr70_45deg_11_3pix",
        "tp_scr50_45deg_11_3pix",
        "tp_scr30_45deg_11_3pix",
        "tp_scr12.5_45deg_11_3pix",
        "tp_scr7.0_45deg_11_3pix",
        "tp_1x3in4x6",
    };
    Begin(m, s, p);
    // 13 bands of 1.5 inches each, 19.5 inches in all.
    return Bands(NAMES, 13);
}

u16 TP_Microband2(u16 m, u16 s, u16 p) {
    static constexpr const char* NAMES[] = {
        "tp_2vbars",  "tp_3vbars",  "tp_4vbars",  "tp_5vbars", "tp_6vbars",
        "tp_2hbars",  "tp_3hbars",  "tp_4hbars",  "tp_5hbars", "tp_6hbars",
        "tp_2chkbrd", "tp_4chkbrd", "tp_8chkbrd", "tp_on",
    };
    Begin(m, s, p);
    // 14 bands, 21 inches in all.
    return Bands(NAMES, 14);
}

u16 TP_ExposureBlank(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    Add("tp_off", g_build.g);
    // One 5-mil gap, then solid up to one inch.
    Until("tp_on", Inch(1000));
    return Finish();
}

u16 TP_ExposureScreen(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    // (s + 25) / 50 is 20 mils of blank, rounded: 48 scans at 2400 dpi.
    Add("tp_off", (s + 25) / 50);
    Until("tp_scr12.5_45deg_11_3pix", Inch(260));
    Band("tp_scr87.5_45deg_11_3pix", Inch(505));
    Band("tp_scr7.0_45deg_11_3pix", Inch(750));
    Band("tp_scr93.0_45deg_11_3pix", Inch(995));
    Until("tp_off", Inch(1000));
    return Finish();
}

u16 TP_Blank(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_off", 1);
}

u16 TP_Dpe0(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_1hbars", 1);
}

u16 TP_3HBars(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_3hbars", 1);
}

// Three 1.5-inch bands of 3-pixel bars followed by a closing 5-mil gap.
u16 TP_FocusSeries(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    Band("tp_3vbars", Inch(1500));
    Band("tp_3hbars", Inch(3000));
    Band("tp_3dbars", Inch(4500));
    Add("tp_off", g_build.g);
    return Finish();
}

u16 TP_MicrobandScreens(u16 m, u16 s, u16 p, const char* angle) {
    static constexpr u16 TENTHS[] = {70, 125, 301, 500, 699, 875, 930, 969};
    // Static so the pointers stored in list stay valid while Bands runs; 40 bytes holds the
    // longest name produced.
    static char names[8][40];
    const char* list[13] = {"tp_3vbars", "tp_3hbars", "tp_3dbars", "tp_1x3in4x6"};
    for (u16 i = 0; i < 8; ++i) {
        // Tenths 70 becomes "tp_scr7.0_<angle>" and 500 becomes "tp_scr50.0_<angle>"; these must
        // match the Deg0Px16 and Deg45Px8 names in DPCPAT_SCREENS.
        std::snprintf(names[i], sizeof names[i], "tp_scr%u.%u_%s", TENTHS[i] / 10, TENTHS[i] % 10,
                      angle);
        // Slots 0 to 3 hold the fixed bars and tp_1x3in4x6, slots 4 to 11 the eight screens, and
        // slot 12 solid.
        list[4 + i] = names[i];
    }
    list[12] = "tp_on";
    Begin(m, s, p);
    return Bands(list, 13);
}

u16 TP_Microband3(u16 m, u16 s, u16 p) {
    return TP_MicrobandScreens(m, s, p, "0deg_16pix");
}

u16 TP_Microband4(u16 m, u16 s, u16 p) {
    return TP_MicrobandScreens(m, s, p, "45deg_8_49pix");
}

u16 TP_StepWedge(u16 m, u16 s, u16 p) {
    static constexpr const char* NAMES[] = {
        "tp_scr97.7_45deg_11_3pix", "tp_scr2.3_45deg_11_3pix",  "tp_scr3.1_45deg_11_3pix",
        "tp_scr96.9_45deg_11_3pix", "tp_scr96.1_45deg_11_3pix", "tp_scr3.9_45deg_11_3pix",
        "tp_scr4.7_45deg_11_3pix",  "tp_scr95.3_45deg_11_3pix", "tp_scr94.5_45deg_11_3pix",
        "tp_scr5.5_45deg_11_3pix",
    };
    Begin(m, s, p);
    // Ten bands 0.591 inch wide, the last ending at 5.91 inches; then a 50 % band to 13.002 inches
    // and solid to 28.368 inches.
    for (u16 k = 0; k < 10; ++k) {
        Band(NAMES[k], Inch(591u * (k + 1)));
    }
    Band("tp_scr50_45deg_11_3pix", Inch(13002));
    Band("tp_on", Inch(28368));
    return Finish();
}

u16 TP_2VBars(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    // Passes an absolute scan position of 4, the row count of tp_2vbars.
    Until("tp_2vbars", 4);
    return Finish();
}

u16 TP_Solid(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_on", 1);
}

u16 TP_3VBars(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_3vbars", 6);
}

u16 TP_8VBars(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_8vbars", 16);
}

u16 TP_1Chkbrd(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_1chkbrd", 2);
}

u16 TP_HorizontalMicroband(u16 m, u16 s, u16 p, u32 factor) {
    static constexpr DpcPhaseSource SOURCES[] = {
        {"tp_scr50_45deg_11_3pix", 0},
        {"tp_2vbars", 0},
        {nullptr, 0xC0C0},
        {"tp_scr7.0_45deg_11_3pix", 0},
        {"tp_scr12.5_45deg_11_3pix", 0},
        {"tp_scr30_45deg_11_3pix", 0},
        {"tp_scr50_45deg_11_3pix", 0},
        {"tp_scr70_45deg_11_3pix", 0},
        {"tp_scr87.5_45deg_11_3pix", 0},
        {"tp_scr93.0_45deg_11_3pix", 0},
        {"tp_scr96.9_45deg_11_3pix", 0},
        {nullptr, 0xFFFF},
    };
    Begin(m, s, p);
    // Replication scales with main-scan dpi: at 2400 dpi, factor 1500 gives (3600000 + 500) /
    // 16000 = 225 and factor 1250 gives 187. Above 2400 dpi a fixed 1200 is used, and 4800 dpi
    // gives 360, which MultipleScan clamps to 255.
    const u32 replication = m <= 2400 ? (factor * m + 500) / 16000 : (1200u * m + 500) / 16000;
    MultipleScan(SOURCES, 12, replication);
    return Finish();
}

u16 TP_Microband5(u16 m, u16 s, u16 p) {
    return TP_HorizontalMicroband(m, s, p, 1500);
}

u16 TP_Microband9(u16 m, u16 s, u16 p) {
    return TP_HorizontalMicroband(m, s, p, 1250);
}

u16 TP_3DBars(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_3dbars", 6);
}

u16 TP_2HBars(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_2h6bars", 1);
}

u16 TP_Debris(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    // p blank scans, then 2p solid scans.
    Add("tp_off", p);
    Add("tp_on", 2u * p);
    return Finish();
}

u16 TP_1H2Bars(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_1h2bars", 1);
}

u16 TP_2Chkbrd(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_2chkbrd", 4);
}

u16 TP_1V2Bars(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    // Three scans in all: one solid, then two blank.
    Add("tp_on", 1);
    Add("tp_off", 2);
    return Finish();
}

u16 TP_Checkerboards(u16 m, u16 s, u16 p) {
    static constexpr const char* NAMES[] = {
        "tp_1chkbrd", "tp_2chkbrd", "tp_3chkbrd", "tp_4chkbrd",
        "tp_5chkbrd", "tp_6chkbrd", "tp_8chkbrd",
    };
    Begin(m, s, p);
    for (const char* name : NAMES) {
        // Each board runs 0.95 inch, then 0.05 inch blank, so each pair fills one inch; at 2400
        // dpi that is 2280 + 120 scans. tp_5chkbrd and tp_6chkbrd come from DPCPAT_ComputedRows.
        Add(name, (19u * s + 10) / 20);
        Add("tp_off", (s + 10u) / 20);
    }
    return Finish();
}

u16 TP_Screen30(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_scr30_45deg_11_3pix", 16);
}

u16 TP_3Chkbrd(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_3chkbrd", 6);
}

u16 TP_Screen50(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_scr50_45deg_11_3pix", 16);
}

u16 TP_Screen80(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_scr80_45deg_11_3pix", 16);
}

u16 TP_Screen93(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_scr93.0_45deg_11_3pix", 16);
}

u16 TP_Screen97(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_scr96.9_45deg_11_3pix", 16);
}

u16 TP_BasicGc(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    const u32 g = g_build.g;
    Add("tp_on", g / 2);
    InchTicks(Inch(45));
    // Blank to 0.45 inch, then a bar, a stem and a bar ending at 0.53, 0.57 and 0.65 inch. The two
    // "le bar" calls share one element, which the second call finds by name.
    Until("tp_off", Inch(450));
    EdgeMark("le bar", false, Inch(530));
    EdgeMark("le stem", true, Inch(570));
    EdgeMark("le bar", false, Inch(650));
    Until("tp_off", Inch(955));
    InchTicks(s - g + g / 2);
    Until("tp_on", s);
    return Finish();
}

u16 TP_Dpe(const char* name, u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    // (2p + 5) / 10 is 0.2 * p scans, rounded: 20 for p = 100.
    return Simple(name, (2u * p + 5) / 10);
}

u16 TP_Dpe1(u16 m, u16 s, u16 p) {
    return TP_Dpe("tp_dpe1", m, s, p);
}
u16 TP_Dpe2(u16 m, u16 s, u16 p) {
    return TP_Dpe("tp_dpe2", m, s, p);
}
u16 TP_Dpe3(u16 m, u16 s, u16 p) {
    return TP_Dpe("tp_dpe3", m, s, p);
}
u16 TP_Dpe4(u16 m, u16 s, u16 p) {
    return TP_Dpe("tp_dpe4", m, s, p);
}
u16 TP_Dpe6(u16 m, u16 s, u16 p) {
    return TP_Dpe("tp_dpe6", m, s, p);
}
u16 TP_Dpe7(u16 m, u16 s, u16 p) {
    return TP_Dpe("tp_dpe7", m, s, p);
}

u16 TP_GcDashed(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    const u32 g = g_build.g;
    // Same frame as TP_BasicGc, but with the dashed line as the outer border. Extra tick rows at
    // 10, 30 and 50 mils and at 960 and 980 mils are each separated by blank up to the next mark.
    Add("vertical_dash_line", g / 2);
    InchTicks(Inch(10));
    Until("tp_off", Inch(20));
    InchTicks(Inch(30));
    Until("tp_off", Inch(40));
    InchTicks(Inch(50));
    Until("tp_off", Inch(450));
    EdgeMark("le bar", false, Inch(530));
    EdgeMark("le stem", true, Inch(570));
    EdgeMark("le bar", false, Inch(650));
    Until("tp_off", Inch(950));
    InchTicks(Inch(960));
    Until("tp_off", Inch(970));
    InchTicks(Inch(980));
    Until("tp_off", Inch(990));
    InchTicks(s - g + g / 2);
    Until("vertical_dash_line", s);
    return Finish();
}

u16 TP_AssortedCheckerboards(u16 m, u16 s, u16 p) {
    static constexpr DpcPhaseSource SOURCES[] = {
        {nullptr, 0x0000}, {"tp_1chkbrd", 0}, {"tp_2chkbrd", 0},
        {"tp_4chkbrd", 0}, {"tp_8chkbrd", 0}, {nullptr, 0xFFFF},
    };
    Begin(m, s, p);
    // Six column words per phase: blank, four checkerboards, solid. Replication (m + 1) / 32 is 75
    // at 2400 dpi.
    MultipleScan(SOURCES, 6, (m + 1u) / 32);
    return Finish();
}

u16 TP_Alternating(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    // An eighth of an inch rounded down to a multiple of 16 scans, so every checkerboard block
    // ends on a whole repeat: at 2400 dpi, 2404 / 8 = 300, then 300 / 16 * 16 = 288.
    const u32 c = (s + 4u) / 8 / 16 * 16;
    // Half, full, full, full, half blocks (4c scans in all, 1152 at 2400 dpi), then blank up to
    // 1.5 inches.
    Add("tp_8chkbrd", c / 2);
    Add("tp_1chkbrd", c);
    Add("tp_8chkbrd", c);
    Add("tp_1chkbrd", c);
    Add("tp_8chkbrd", c / 2);
    Until("tp_off", Inch(1500));
    return Finish();
}

u16 TP_HighLineScreen(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    return Simple("tp_scr75_0pct_highlinescreen", 4);
}

u16 TP_HeadEvaluation(u16 m, u16 s, u16 p) {
    static constexpr const char* NAMES[] = {
        "tp_3vbars",
        "tp_3hbars",
        "tp_3dbars",
        "tp_on",
        "tp_scr96.9_45deg_11_3pix",
        "tp_scr93.0_45deg_11_3pix",
        "tp_scr87.5_45deg_11_3pix",
        "tp_scr70_45deg_11_3pix",
        "tp_scr50_45deg_11_3pix",
        "tp_scr30_45deg_11_3pix",
        "tp_scr12.5_45deg_11_3pix",
        "tp_scr7.0_45deg_11_3pix",
        "tp_scr3.1_45deg_11_3pix",
        "tp_2chkbrd",
        "tp_3chkbrd",
    };
    Begin(m, s, p);
    // 15 bands of 1.5 inches, 22.5 inches in all.
    return Bands(NAMES, 15);
}

u16 TP_InchLines(u16 m, u16 s, u16 p) {
    Begin(m, s, p);
    // g solid scans, then one inch blank.
    Add("tp_on", g_build.g);
    Add("tp_off", s);
    return Finish();
}

} // namespace

// ---- Inch grid --------------------------------------------------------------------------------

// One row of 5-mil ticks an inch apart, each 63 micrometres ahead of an inch
// boundary of the plate; the row is a whole number of inches long and
// repeats, so a tick that runs past its end continues at its start.
u16 DPCTPG_InchGridBuild(u16 dpi, u16* element) {
    // Tick width is 5 mils in pixels, at least 1: 12 at 2400 dpi.
    const u32 tick = std::max<u32>(1, static_cast<u32>(dpi) * 5 / 1000);
    // Row length is the smallest whole number of inches, up to 16, whose pixel count is a multiple
    // of 16, so the row fills whole words. At 2400 dpi, k = 1 gives 2400; at 2540 dpi, k = 4 gives
    // 10160. Since dpi * 16 always qualifies, the loop always finds a k.
    u32 length = static_cast<u32>(dpi) * 16;
    for (u32 k = 1; k <= 16; ++k) {
        if (static_cast<u32>(dpi) * k % 16 == 0) {
            length = static_cast<u32>(dpi) * k;
            break;
        }
    }
    VBS_Printf(DPC_VBS_DEBUG, "Inch grid pixels required  = %lu\n",
               static_cast<unsigned long>(length));
    u32 origin = 0;
    u32 trailing_margin = 0;
    // When PRD_EdgeMarginsGet returns 35707, the origin is set to 7620 instead of the value it
    // read.
    if (PRD_EdgeMarginsGet(&origin, &trailing_margin) == 35707) {
        VBS_Printf(DPC_VBS_CUSTOMER, "Using Default Grid Origin\n");
        origin = 7620;
    }
    // With the origin in micrometres (25400 per inch), d is the distance to the next inch
    // boundary, 1 to 25400; an origin exactly on a boundary gives 25400, not 0.
    const u32 d = (origin / 25400 + 1) * 25400 - origin;
    // Moves the tick 63 micrometres earlier. When d is under 63, this wraps to the previous inch:
    // d + 25337 = d - 63 + 25400.
    const u32 d2 = d >= 63 ? d - 63 : d + 25337;
    // Rounded pixels of blank before the first tick. With origin 7620 at 2400 dpi: d = 17780, d2 =
    // 17717, leading = 1674.
    const u32 leading = static_cast<u32>((static_cast<u64>(dpi) * d2 + 12700) / 25400);
    VBS_Printf(DPC_VBS_DEBUG, "Leading blank pixels       = %lu\n",
               static_cast<unsigned long>(leading));
    VBS_Printf(DPC_VBS_DEBUG, "Tick pixels                = %lu\n",
               static_cast<unsigned long>(tick));
    u16 code = DPCTPG_ElementOpen("inch_ticks", 1, element);
    if (code != 0) {
        return code;
    }
    // Length is 0 only when dpi is 0; a single blank word keeps the element from being empty.
    if (length == 0) {
        code = DPCTPG_WordAdd(*element, 0x0000);
    }
    const u32 spacing = std::max<u32>(dpi, 1);
    // Shifting x by length - leading % length puts tick starts where x = leading modulo dpi.
    // Length is a multiple of dpi, so a tick starting near the end of the row wraps to its start.
    // At 2400 dpi, shift 726 sets pixels 1674 to 1685.
    const u32 shift = length != 0 ? length - leading % length : 0;
    u16 word = 0;
    for (u32 x = 0; x < length && code == 0; ++x) {
        if ((x + shift) % spacing < tick) {
            word = static_cast<u16>(word | (0x8000u >> (x % 16)));
        }
        // A word is emitted every 16 pixels; since length is a multiple of 16, no partial word is
        // left over.
        if (x % 16 == 15) {
            code = DPCTPG_WordAdd(*element, word);
            word = 0;
        }
    }
    if (code == 0) {
        code = DPCTPG_ElementClose(*element);
    }
    VBS_Printf(DPC_VBS_DEBUG, "Total inch grid pixels     = %lu\n",
               static_cast<unsigned long>(length));
    return code;
}

// ---- Pattern tables --------------------------------------------------------------------------

const DpcTpgPattern DPCTPG_TABLE_1[] = {
    {0, 0, "Universal pattern", TP_Universal},
    {1, 0, "Microband pattern", TP_Microband},
    {2, 0, "Microband2 pattern", TP_Microband2},
    {3, 0, "Exposure series blank pattern", TP_ExposureBlank},
    {4, 0, "Exposure series screen pattern", TP_ExposureScreen},
    {5, 0, "Blank pattern - all zeroes", TP_Blank},
    {6, 0, "DPE Test 0 - Universal DPE test pattern(all DPE patterns)", TP_Dpe0},
    {7, 0, "3 pixel horizontal bars", TP_3HBars},
    {8, 0, "Focus Series", TP_FocusSeries},
    {9, 0, "Microband pattern 3, 150 lpi", TP_Microband3},
    {10, 0, "Step Wedge", TP_StepWedge},
    {11, 0, "2 pixel vertical bars", TP_2VBars},
    {12, 0, "Solid pattern - all ones", TP_Solid},
    {13, 0, "3 pixel vertical bars ", TP_3VBars},
    {14, 0, "8 pixel vertical bars ", TP_8VBars},
    {15, 0, "1 pixel checkerboard", TP_1Chkbrd},
    {16, 0, "Microband pattern 4, 283 lpi", TP_Microband4},
    {18, 0, "3 pixel diagonal bars", TP_3DBars},
    {19, 0, "Microband pattern 5 - horizontal bars", TP_Microband5},
    {21, 0, "1 Pixel On, 2 Pixel Off Horizontal Bars", TP_1H2Bars},
    {22, 0, "2 pixel checkerboard", TP_2Chkbrd},
    {25, 0, "1,2,3,4,5,6,8 Pixel Checkerboards", TP_Checkerboards},
    {26, 0, "Microband pattern 9 - horizontal bars", TP_Microband9},
    {28, 0, "2 pixel horizontal bars", TP_2HBars},
    {30, 0, "30 percent screen, 45 degrees", TP_Screen30},
    {31, 0, "1 Pixel On, 2 Pixel Off Vertical Bars", TP_1V2Bars},
    {33, 0, "3 pixel checkerboard", TP_3Chkbrd},
    {50, 0, "50 percent screen, 45 degrees", TP_Screen50},
    {80, 0, "80 percent screen, 45 degrees", TP_Screen80},
    {93, 0, "93 percent screen, 45 degrees", TP_Screen93},
    {97, 0, "97 percent screen, 45 degrees", TP_Screen97},
    {100, 0, "Basic GC Pattern", TP_BasicGc},
    {101, 1, "DPE Test 1 - alternating 1's and 0's in sscan/mscan ", TP_Dpe1},
    {102, 1, "DPE Test 2 - same as DPE Test 1, but different signature", TP_Dpe2},
    {103, 1, "DPE Test 3 - walking 1's in mscan", TP_Dpe3},
    {104, 1, "DPE Test 4 - walking 0's in mscan", TP_Dpe4},
    {106, 1, "DPE Test 6 - walking 0's in sscan", TP_Dpe6},
    {107, 1, "DPE Test 7 - 0.2 inch horizontal bars", TP_Dpe7},
    {114, 0, "Basic GC Pattern with Dashed Crosses", TP_GcDashed},
    {115, 0, "0 percent, Assorted ChkrBoards, 100 percent", TP_AssortedCheckerboards},
    {116, 0, "8x8 & 1x1 ChkBoards Alternating, 1.5in Wide", TP_Alternating},
    {118, 0, "75%%, 848lpi Frizzan Beam Setup", TP_HighLineScreen},
    {127, 0, "212lpi Head Evaluation for Frizzan", TP_HeadEvaluation},
    {150, 0, "5 mil vertical lines 1 inch apart", TP_InchLines},
};
// Entry count of table 1, derived from the array so it follows any change to the table.
const u16 DPCTPG_TABLE_1_ENTRIES = static_cast<u16>(std::size(DPCTPG_TABLE_1));
// Pins table 1 at 44 entries; adding or removing a pattern also means updating this count. Pattern
// numbers are not contiguous.
static_assert(std::size(DPCTPG_TABLE_1) == 44);

const DpcTpgPattern DPCTPG_TABLE_2[] = {
    {0, 0, "Universal pattern", TP_Universal},
    {1, 0, "Microband pattern", TP_Microband},
    {2, 0, "Microband2 pattern", TP_Microband2},
    {3, 0, "Exposure series blank pattern", TP_ExposureBlank},
    {4, 0, "Exposure series screen pattern", TP_ExposureScreen},
    {5, 0, "Blank pattern - all zeroes", TP_Blank},
    {6, 0, "DPE Test 0 - Universal DPE test pattern(all DPE patterns)", TP_Dpe0},
    {7, 0, "3 pixel horizontal bars", TP_3HBars},
    {8, 0, "Focus Series", TP_FocusSeries},
    {9, 0, "Microband pattern 3, 150 lpi", TP_Microband3},
    {10, 0, "Step Wedge", TP_StepWedge},
    {11, 0, "2 pixel vertical bars", TP_2VBars},
    {12, 0, "Solid pattern - all ones", TP_Solid},
    {13, 0, "3 pixel vertical bars ", TP_3VBars},
    {14, 0, "8 pixel vertical bars ", TP_8VBars},
    {15, 0, "1 pixel checkerboard", TP_1Chkbrd},
    {16, 0, "Microband pattern 4, 283 lpi", TP_Microband4},
    {17, 0, "Microband pattern 5 - horizontal bars", TP_Microband5},
    {18, 0, "2 pixel horizontal bars", TP_2HBars},
    {19, 0, "Debris testing pattern", TP_Debris},
    {21, 0, "1 Pixel On, 2 Pixel Off Horizontal Bars", TP_1H2Bars},
    {22, 0, "1 Pixel On, 2 Pixel Off Vertical Bars", TP_1V2Bars},
    {25, 0, "1,2,3,4,5,6,8 Pixel Checkerboards", TP_Checkerboards},
    {26, 0, "Microband pattern 9 - horizontal bars", TP_Microband9},
    {28, 0, "3 pixel diagonal bars", TP_3DBars},
    {30, 0, "30 percent screen, 45 degrees", TP_Screen30},
    {33, 0, "3 pixel checkerboard", TP_3Chkbrd},
    {50, 0, "50 percent screen, 45 degrees", TP_Screen50},
    {80, 0, "80 percent screen, 45 degrees", TP_Screen80},
    {93, 0, "93 percent screen, 45 degrees", TP_Screen93},
    {97, 0, "97 percent screen, 45 degrees", TP_Screen97},
    {100, 0, "Basic GC Pattern", TP_BasicGc},
    {101, 1, "DPE Test 1 - alternating 1's and 0's in sscan/mscan ", TP_Dpe1},
    {102, 1, "DPE Test 2 - same as DPE Test 1, but different signature", TP_Dpe2},
    {103, 1, "DPE Test 3 - walking 1's in mscan", TP_Dpe3},
    {104, 1, "DPE Test 4 - walking 0's in mscan", TP_Dpe4},
    {106, 1, "DPE Test 6 - walking 0's in sscan", TP_Dpe6},
    {107, 1, "DPE Test 7 - 0.2 inch horizontal bars", TP_Dpe7},
    {114, 0, "Basic GC Pattern with Dashed Crosses", TP_GcDashed},
    {115, 0, "0 percent, Assorted ChkrBoards, 100 percent", TP_AssortedCheckerboards},
    {116, 0, "8x8 & 1x1 ChkBoards Alternating, 1.5in Wide", TP_Alternating},
};
// Entry count of table 2. This table reuses most builders of table 1, some under other numbers
// (TP_2HBars is 28 in table 1 and 18 here).
const u16 DPCTPG_TABLE_2_ENTRIES = static_cast<u16>(std::size(DPCTPG_TABLE_2));
// Pins table 2 at 41 entries; update it together with the table.
static_assert(std::size(DPCTPG_TABLE_2) == 41);
