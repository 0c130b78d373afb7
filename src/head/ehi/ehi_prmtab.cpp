// The tables of the head's parameters: the descriptors of the groups that
// mirror the head's own memory ("head", "hdp", "hdm", "hms", "servo_stat"),
// the blocks in which the host reads that memory, and the map that says
// where each parameter lives in it.

#include "head/ehi/ehi_prmtab.h"

namespace {

// Every descriptor in the five tables points its store field at this one object, so changing its
// value moves all of them at once. Being a namespace-scope constexpr object, it has static
// storage, and the address the descriptors hold stays valid for the whole run.
constexpr u8 EHIPRM_STORE_HEAD = PRM_STORE_TEMP; // the values live in the head

// Defaults and limits in the descriptors' source form: the integer of the
// type's width, a double for the types kept in thousandths.
// clang-format off
constexpr u16 EHIPRM_DEF_404 = 224;
// Together with EHIPRM_DEF_404 above, these fill descriptor 404 ("swidth"). The descriptor takes
// its pointers in the order default, maximum, minimum. The default of 224 lies inside 32..240. The
// map places 404 in head group 0, area 0, at byte 8: two bytes, copied as they are, unsigned.
constexpr u16 EHIPRM_MAX_404 = 240;
// The same three numbers, 224, 240 and 32, come back for 4721 in the per-record table. Each
// descriptor points at its own constants, so editing these leaves 4721 unchanged.
constexpr u16 EHIPRM_MIN_404 = 32;
// "soffset" defaults to its own minimum of 0, so it can only rise from the default, up to 120. Its
// map row is head group 0, area 0, byte 10, directly after "swidth". The same numbers come back as
// the 4722 constants.
constexpr u16 EHIPRM_DEF_405 = 0;
// The limits are u16 to match the PRM_TYPE_U16 that descriptor 405 declares, as the note above
// requires for integer types.
constexpr u16 EHIPRM_MAX_405 = 120;
constexpr u16 EHIPRM_MIN_405 = 0;
// "nomlsrcur" is PRM_TYPE_FIXED and gets only a default. Its descriptor passes nullptr for both
// maximum and minimum, so this table sets no range for it. The map reads it at head group 0, area
// 0, byte 40, with conversion 1 and no signed flag: an unsigned 16-bit value widened to 4 bytes.
// Read as thousandths, as the note above says, 27.3 becomes 27300, which fits under the unsigned
// 16-bit ceiling of 65535.
constexpr double EHIPRM_DEF_418 = 27.3;
// "casehigh" (421) has a default of 25.0 celsius, while its neighbour "caselow" (422) has none.
// Both map with conversion 1 and the signed flag set, at bytes 46 and 48, so they arrive as signed
// 16-bit values. Read as thousandths, 25.0 is 25000, below the signed limit of 32767.
constexpr double EHIPRM_DEF_421 = 25.0;
// "lsrmode" takes 0..3 and defaults to the low end. It lives in head group 0, area 1, at byte 60.
// Area 1 holds 96 bytes, read as eight 12-byte chunks into one fresh buffer.
constexpr u16 EHIPRM_DEF_473 = 0;
// These u16 bounds and those of 481 below happen to hold the same numbers. They are still separate
// constants, so each can be changed alone.
constexpr u16 EHIPRM_MAX_473 = 3;
constexpr u16 EHIPRM_MIN_473 = 0;
// "type" (481) has bounds but no default: its descriptor passes nullptr in the default slot and
// pointers only for maximum and minimum. Its map row is the last one of head group 0, area 1, at
// byte 94, the final two of that area's 96 bytes (8 × 12).
constexpr u16 EHIPRM_MAX_481 = 3;
constexpr u16 EHIPRM_MIN_481 = 0;
// The "hdp" constants start here. "fmsl" gets a default of 20 "steps" and no limits. Its map row
// is head group 1, area 0, byte 0, two bytes, unsigned.
constexpr u16 EHIPRM_DEF_4801 = 20;
// "fmsw" is PRM_TYPE_FIXED, but unlike the FIXED values of the head table it maps as a 4-byte
// plain copy (conversion 0) at byte 2, not a widened 16-bit value. Read as thousandths, the
// default of 1.0 inches is 1000.
constexpr double EHIPRM_DEF_4802 = 1.0;
// "sssa" maps as a signed 4-byte copy at byte 6, so the value read from the head may be negative
// even though only the default 0.0 is given here. The next free byte is 10, where "rt" begins.
constexpr double EHIPRM_DEF_4803 = 0.0;
// "rt" defaults to 1 "minutes" and has no range. It occupies bytes 10..11 of head group 1, area 0.
constexpr u16 EHIPRM_DEF_4804 = 1;
// "dpi" defaults to 2400 inside 0..3200. It is the only "hdp" value with both a default and a full
// range besides "fnm". It maps to byte 12, two bytes, unsigned, so 3200 fits easily under 65535.
constexpr u16 EHIPRM_DEF_4805 = 2400;
// The maximum 3200 and minimum 0 bound what the descriptor accepts. The stored field is two
// unsigned bytes either way.
constexpr u16 EHIPRM_MAX_4805 = 3200;
constexpr u16 EHIPRM_MIN_4805 = 0;
// "lrt" is 180 "seconds" and sits at byte 14, the last two bytes of area 0. That area's 16 bytes
// come in as a 12-byte chunk that opens a buffer plus a 4-byte chunk that continues it: 12 + 4 =
// 16.
constexpr u16 EHIPRM_DEF_4820 = 180;
// "brt" (40 "seconds") opens head group 1, area 1, at byte 0. That area is read as a single
// 12-byte chunk, of which the map uses only bytes 0..3.
constexpr u16 EHIPRM_DEF_4821 = 40;
// "config" defaults to 0 and has no limits. It maps to area 1, byte 2. These constants list 4823
// before 4822, the same order the descriptors in EHIPRM_HDP use.
constexpr u16 EHIPRM_DEF_4823 = 0;
// "fnm" takes 0..1 and defaults to 0. Its descriptor sits in EHIPRM_HDP, yet its map row lies
// among head group 0, area 1 rows, at byte 76, right after "diag5" and before the run of key-0
// rows.
constexpr u16 EHIPRM_DEF_4822 = 0;
constexpr u16 EHIPRM_MAX_4822 = 1;
constexpr u16 EHIPRM_MIN_4822 = 0;
// The "hdm" constants start here. Each descriptor in that table has a count of 16 and each map row
// 16 copies, one per record, but only one default and one range are given here per descriptor.
// "bmcurve" is S16 in -100..100 "%" and maps signed at byte 60 of each record.
constexpr s16 EHIPRM_DEF_4703 = 0;
// The signed limits are s16 because descriptor 4703 declares PRM_TYPE_S16. The ±100 ends fit far
// inside the signed 16-bit range.
constexpr s16 EHIPRM_MAX_4703 = 100;
constexpr s16 EHIPRM_MIN_4703 = -100;
// "bmslope" repeats the -100..100 range and default 0 of "bmcurve" in constants of its own. It
// maps signed at byte 62 of each record.
constexpr s16 EHIPRM_DEF_4704 = 0;
constexpr s16 EHIPRM_MAX_4704 = 100;
constexpr s16 EHIPRM_MIN_4704 = -100;
// "fmode" is u16 in 0..6 with default 0, at byte 64 of each record. It is the last two-byte field
// before the three 4-byte FIXED fields "sv", "svn" and "ds".
constexpr u16 EHIPRM_DEF_4705 = 0;
constexpr u16 EHIPRM_MAX_4705 = 6;
constexpr u16 EHIPRM_MIN_4705 = 0;
// "sv" is FIXED in 0..11 "m/sec" with default 2.77, which is 2770 if read as thousandths. The map
// gives it four bytes copied unsigned at byte 66, so it ends at byte 69.
constexpr double EHIPRM_DEF_4706 = 2.77;
constexpr double EHIPRM_MAX_4706 = 11.0;
constexpr double EHIPRM_MIN_4706 = 0.0;
// "svn" repeats every number of "sv" in its own constants, so one can change without the other. It
// maps to bytes 70..73 of each record.
constexpr double EHIPRM_DEF_4707 = 2.77;
constexpr double EHIPRM_MAX_4707 = 11.0;
constexpr double EHIPRM_MIN_4707 = 0.0;
// "ds" runs 1..800 "RPM" and defaults to 150. Its minimum is 1, not 0. The map gives it four bytes
// at byte 74. Read as thousandths, 800.0 is 800000, more than 16 bits can hold.
constexpr double EHIPRM_DEF_4708 = 150.0;
constexpr double EHIPRM_MAX_4708 = 800.0;
constexpr double EHIPRM_MIN_4708 = 1.0;
// "wpower" runs 0..30 "watts" and defaults to 10. It maps with conversion 1 at byte 78, unsigned:
// a 16-bit value widened. Read as thousandths, the maximum is 30000, under 65535.
constexpr double EHIPRM_DEF_4709 = 10.0;
constexpr double EHIPRM_MAX_4709 = 30.0;
constexpr double EHIPRM_MIN_4709 = 0.0;
// "bmcurven" mirrors "bmcurve": S16, -100..100, default 0. It maps signed at byte 80.
constexpr s16 EHIPRM_DEF_4710 = 0;
constexpr s16 EHIPRM_MAX_4710 = 100;
constexpr s16 EHIPRM_MIN_4710 = -100;
// "bmslopen" mirrors "bmslope" with the same numbers and maps signed at byte 82.
constexpr s16 EHIPRM_DEF_4711 = 0;
constexpr s16 EHIPRM_MAX_4711 = 100;
constexpr s16 EHIPRM_MIN_4711 = -100;
// "dsn" mirrors "ds": 1..800 "RPM", default 150, four bytes copied. It sits at byte 84.
constexpr double EHIPRM_DEF_4712 = 150.0;
constexpr double EHIPRM_MAX_4712 = 800.0;
constexpr double EHIPRM_MIN_4712 = 1.0;
// "wpowern" mirrors "wpower": 0..30, default 10, conversion 1. It sits at byte 88, right after the
// four bytes of "dsn".
constexpr double EHIPRM_DEF_4713 = 10.0;
constexpr double EHIPRM_MAX_4713 = 30.0;
constexpr double EHIPRM_MIN_4713 = 0.0;
// "sens" runs 0..500 "mJ/cm^2" and defaults to 170. It maps as a 4-byte copy at byte 90. Read as
// thousandths, 500.0 is 500000, which needs more than two bytes.
constexpr double EHIPRM_DEF_4714 = 170.0;
constexpr double EHIPRM_MAX_4714 = 500.0;
constexpr double EHIPRM_MIN_4714 = 0.0;
// "sensadj" is S16 in -100..100 "%" and maps signed at byte 94.
constexpr s16 EHIPRM_DEF_4715 = 0;
constexpr s16 EHIPRM_MAX_4715 = 100;
constexpr s16 EHIPRM_MIN_4715 = -100;
// "wpowere" runs 0..30 "watts" with default 10. It maps with conversion 1 at byte 96.
constexpr double EHIPRM_DEF_4716 = 10.0;
constexpr double EHIPRM_MAX_4716 = 30.0;
constexpr double EHIPRM_MIN_4716 = 0.0;
// "wpowers" shares the 0..30 range of "wpowere" but defaults to 0, its own minimum. It maps with
// conversion 1 at byte 98.
constexpr double EHIPRM_DEF_4717 = 0.0;
constexpr double EHIPRM_MAX_4717 = 30.0;
constexpr double EHIPRM_MIN_4717 = 0.0;
// "sr" runs 0.01..10.0 and defaults to 0.1. It has no unit string. It maps with conversion 1 at
// byte 100. Read as thousandths, the minimum is 10 and the default 100.
constexpr double EHIPRM_DEF_4718 = 0.1;
// The maximum of 10.0 is 10000 if read as thousandths, well inside an unsigned 16-bit field.
constexpr double EHIPRM_MAX_4718 = 10.0;
constexpr double EHIPRM_MIN_4718 = 0.01;
// "sd" is S16 in -1000..1000 "microns", the widest signed range in this file. It maps signed at
// byte 102, and -1000 fits easily in a signed 16-bit field.
constexpr s16 EHIPRM_DEF_4719 = 0;
constexpr s16 EHIPRM_MAX_4719 = 1000;
constexpr s16 EHIPRM_MIN_4719 = -1000;
// The per-record "swidth" reuses the numbers of head parameter 404: default 224 in 32..240. It
// maps at byte 104 of each record.
constexpr u16 EHIPRM_DEF_4721 = 224;
constexpr u16 EHIPRM_MAX_4721 = 240;
constexpr u16 EHIPRM_MIN_4721 = 32;
// The per-record "soffset" reuses the numbers of 405: default 0 in 0..120. It maps at byte 106.
constexpr u16 EHIPRM_DEF_4722 = 0;
constexpr u16 EHIPRM_MAX_4722 = 120;
constexpr u16 EHIPRM_MIN_4722 = 0;
// "swidthn" defaults to 112, half of 224, inside 32..240. Head parameter 419 of the same name has
// no limits at all. The per-record one maps at byte 108.
constexpr u16 EHIPRM_DEF_4723 = 112;
constexpr u16 EHIPRM_MAX_4723 = 240;
constexpr u16 EHIPRM_MIN_4723 = 32;
// "soffsetn" defaults to 56 inside 0..120 and maps at byte 110. Head parameter 420 of the same
// name again carries no default or range.
constexpr u16 EHIPRM_DEF_4724 = 56;
constexpr u16 EHIPRM_MAX_4724 = 120;
constexpr u16 EHIPRM_MIN_4724 = 0;
// "imode" takes 0..1 and defaults to 0. It maps at byte 112 of each record.
constexpr u16 EHIPRM_DEF_4725 = 0;
constexpr u16 EHIPRM_MAX_4725 = 1;
constexpr u16 EHIPRM_MIN_4725 = 0;
constexpr double EHIPRM_DEF_4720 = 5.0;
constexpr double EHIPRM_MAX_4720 = 20.0;
constexpr double EHIPRM_MIN_4720 = 0.0;
// clang-format on

// clang-format off
constexpr PRM_ParameterDescriptor EHIPRM_HEAD[] = {
    {401, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "sn", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {402, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "fshift", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {403, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "wpwrcal", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {423, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fextfwd", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {404, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_404, &EHIPRM_MAX_404, &EHIPRM_MIN_404, "swidth", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {405, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_405, &EHIPRM_MAX_405, &EHIPRM_MIN_405, "soffset", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {406, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "lvbias", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {407, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "onthresh", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {408, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "offthresh", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {409, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "hsslope", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {410, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "hsoffset", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {411, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "ferrcal", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {412, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fmod", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {413, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "lposcal", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {414, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "lvreverse", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {415, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fsphase", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {416, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "scanscale", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {417, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "hpslope", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {424, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "hpoffset", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {418, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, &EHIPRM_DEF_418, nullptr, nullptr, "nomlsrcur", "Amps", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {419, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "swidthn", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {420, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "soffsetn", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {421, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, &EHIPRM_DEF_421, nullptr, nullptr, "casehigh", "celsius", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {422, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "caselow", "celsius", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {425, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "humidity", "%", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {439, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fkp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {440, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fki", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {441, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fkd", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {442, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "lkp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {443, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "eminsr", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {444, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "padvance", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {445, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "lpkp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {446, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "lpki", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {447, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "lpkd", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {448, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "lpos", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {449, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "foffset", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {450, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "acurrent", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {451, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fsample", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {452, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fthresh", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {453, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "ferrdur", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {454, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fsettle", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {455, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "fpower", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {456, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bkp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {457, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bki", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {458, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bkd", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {459, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bposn", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {460, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bsample", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {461, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "wkp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {462, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "wki", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {463, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "wkd", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {464, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "wenable", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {465, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "wsample", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {466, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bpgain", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {467, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "eover", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {468, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bpmaxerr", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {469, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "scanlpos", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {470, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "scands", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {471, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "nlpwm", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {472, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "vb", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {426, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "hpwrgain", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {473, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_473, &EHIPRM_MAX_473, &EHIPRM_MIN_473, "lsrmode", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {474, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "flpos", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {475, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "diag0", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {476, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "diag1", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {477, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "diag2", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {478, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "diag3", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {479, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "diag4", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {480, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "diag5", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {481, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, &EHIPRM_MAX_481, &EHIPRM_MIN_481, "type", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// Every row of this and the other descriptor tables uses EHIPRM_STORE_HEAD,
// EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL and EHIPRM_ParameterHidden, and each table ends
// in an all-zero row whose id 0 closes it. All of these descriptors have a count of 1. Eight of
// the nine map to head group 1. The exception is 4822 ("fnm"), whose map row sits in head group 0.
// That group's area 0 is 16 bytes and area 1 is 12 bytes.
constexpr PRM_ParameterDescriptor EHIPRM_HDP[] = {
    {4801, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_4801, nullptr, nullptr, "fmsl", "steps", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4802, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, &EHIPRM_DEF_4802, nullptr, nullptr, "fmsw", "inches", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4803, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, &EHIPRM_DEF_4803, nullptr, nullptr, "sssa", "mils", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4804, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_4804, nullptr, nullptr, "rt", "minutes", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4805, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_4805, &EHIPRM_MAX_4805, &EHIPRM_MIN_4805, "dpi", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4820, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_4820, nullptr, nullptr, "lrt", "seconds", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4821, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_4821, nullptr, nullptr, "brt", "seconds", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4823, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_4823, nullptr, nullptr, "config", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4822, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, &EHIPRM_DEF_4822, &EHIPRM_MAX_4822, &EHIPRM_MIN_4822, "fnm", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// Each descriptor here has a count of 16, and the block rows read sixteen records of 12 × 9 + 8 =
// 116 bytes each into one buffer, since only the first row sets the new-buffer flag: 16 × 116 =
// 1856 bytes. The text fields use conversion 2, one two-byte word per character. "name" has 20
// characters, so it spans bytes 0..39, and "colour" has 10, spanning 40..59, which is why
// "bmcurve" starts at 60. The descriptor sizes 21 and 11 are each one more than those character
// counts.
constexpr PRM_ParameterDescriptor EHIPRM_HDM[] = {
    {4701, &EHIPRM_STORE_HEAD, PRM_TYPE_TEXT, 21, 16, nullptr, nullptr, nullptr, "name", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4702, &EHIPRM_STORE_HEAD, PRM_TYPE_TEXT, 11, 16, nullptr, nullptr, nullptr, "colour", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4703, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 16, &EHIPRM_DEF_4703, &EHIPRM_MAX_4703, &EHIPRM_MIN_4703, "bmcurve", "%", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4704, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 16, &EHIPRM_DEF_4704, &EHIPRM_MAX_4704, &EHIPRM_MIN_4704, "bmslope", "%", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4705, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, &EHIPRM_DEF_4705, &EHIPRM_MAX_4705, &EHIPRM_MIN_4705, "fmode", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4706, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4706, &EHIPRM_MAX_4706, &EHIPRM_MIN_4706, "sv", "m/sec", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4707, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4707, &EHIPRM_MAX_4707, &EHIPRM_MIN_4707, "svn", "m/sec", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4708, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4708, &EHIPRM_MAX_4708, &EHIPRM_MIN_4708, "ds", "RPM", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4709, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4709, &EHIPRM_MAX_4709, &EHIPRM_MIN_4709, "wpower", "watts", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4710, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 16, &EHIPRM_DEF_4710, &EHIPRM_MAX_4710, &EHIPRM_MIN_4710, "bmcurven", "%", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4711, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 16, &EHIPRM_DEF_4711, &EHIPRM_MAX_4711, &EHIPRM_MIN_4711, "bmslopen", "%", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4712, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4712, &EHIPRM_MAX_4712, &EHIPRM_MIN_4712, "dsn", "RPM", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4713, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4713, &EHIPRM_MAX_4713, &EHIPRM_MIN_4713, "wpowern", "watts", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4714, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4714, &EHIPRM_MAX_4714, &EHIPRM_MIN_4714, "sens", "mJ/cm^2", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4715, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 16, &EHIPRM_DEF_4715, &EHIPRM_MAX_4715, &EHIPRM_MIN_4715, "sensadj", "%", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4716, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4716, &EHIPRM_MAX_4716, &EHIPRM_MIN_4716, "wpowere", "watts", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4717, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4717, &EHIPRM_MAX_4717, &EHIPRM_MIN_4717, "wpowers", "watts", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4718, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4718, &EHIPRM_MAX_4718, &EHIPRM_MIN_4718, "sr", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4719, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 16, &EHIPRM_DEF_4719, &EHIPRM_MAX_4719, &EHIPRM_MIN_4719, "sd", "microns", EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4721, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, &EHIPRM_DEF_4721, &EHIPRM_MAX_4721, &EHIPRM_MIN_4721, "swidth", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4722, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, &EHIPRM_DEF_4722, &EHIPRM_MAX_4722, &EHIPRM_MIN_4722, "soffset", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4723, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, &EHIPRM_DEF_4723, &EHIPRM_MAX_4723, &EHIPRM_MIN_4723, "swidthn", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4724, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, &EHIPRM_DEF_4724, &EHIPRM_MAX_4724, &EHIPRM_MIN_4724, "soffsetn", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4725, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, &EHIPRM_DEF_4725, &EHIPRM_MAX_4725, &EHIPRM_MIN_4725, "imode", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4720, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 16, &EHIPRM_DEF_4720, &EHIPRM_MAX_4720, &EHIPRM_MIN_4720, "fheadcal", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// The five u16 counters have neither defaults nor limits and a count of 16 each. They map to head
// group 8, bytes 0..9 of each record. The block rows read records 1..16 as one 10-byte chunk
// apiece into a single buffer: only the first row opens it, giving 160 bytes.
constexpr PRM_ParameterDescriptor EHIPRM_HMS[] = {
    {4901, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, nullptr, nullptr, nullptr, "plots", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4902, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, nullptr, nullptr, nullptr, "fplots", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4903, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, nullptr, nullptr, nullptr, "retrace", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4904, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, nullptr, nullptr, nullptr, "edges", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {4905, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 16, nullptr, nullptr, nullptr, "fedges", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// None of these descriptors has a default or limits. Each FIXED entry maps as a signed 4-byte
// copy, each S16 as a signed 2-byte field, and each U16 as an unsigned one. Head group 7 is read
// as twenty-four 12-byte chunks, 288 bytes. The map fills three runs that start at bytes 0, 96 and
// 192. Each run uses 82 bytes, for example 0..81 ending with "ld_dev", and leaves bytes 82..95 and
// 178..191 with no row.
constexpr PRM_ParameterDescriptor EHIPRM_SERVO_STAT[] = {
    {5001, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "ldthresh", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5002, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "noseslp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5003, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "noseicpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5004, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "noselin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5005, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "nosemean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5006, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "nosemax", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5007, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "nosemin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5008, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "nosedev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5009, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "bp0slp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5010, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "bp0icpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5011, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "bp0lin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5012, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "bp0mean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5013, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "bp0max", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5014, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "bp0min", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5015, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bp0dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5016, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "bp1slp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5017, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "bp1icpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5018, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "bp1lin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5019, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "bp1mean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5020, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "bp1max", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5021, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "bp1min", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5022, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "bp1dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5023, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "lddslp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5024, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "lddicpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5025, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "lddlin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5026, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "lddmean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5027, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "lddmax", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5028, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "lddmin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5029, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "ld_dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5030, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "prthresh", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5031, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pnoseslp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5032, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pnosicpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5033, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pnoselin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5034, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pnosmean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5035, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pnosemax", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5036, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pnosemin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5037, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "pnosedev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5038, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pbp0slp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5039, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pbp0icpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5040, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pbp0lin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5041, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pbp0mean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5042, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pbp0max", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5043, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pbp0min", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5044, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "pbp0dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5045, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pbp1slp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5046, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pbp1icpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5047, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "pbp1lin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5048, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pbp1mean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5049, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pbp1max", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5050, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "pbp1min", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5051, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "pbp1dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5052, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "plddslp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5053, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "plddicpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5054, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "plddlin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5055, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "plddmean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5056, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "plddmax", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5057, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "plddmin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5058, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "pld_dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5059, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "shthresh", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5060, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "snoseslp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5061, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "snosicpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5062, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "snoselin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5063, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "snosmean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5064, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "snosemax", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5065, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "snosemin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5066, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "snosedev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5067, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "sbp0slp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5068, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "sbp0icpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5069, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "sbp0lin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5070, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "sbp0mean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5071, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "sbp0max", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5072, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "sbp0min", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5073, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "sbp0dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5074, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "sbp1slp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5075, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "sbp1icpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5076, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "sbp1lin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5077, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "sbp1mean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5078, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "sbp1max", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5079, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "sbp1min", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5080, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "sbp1dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5081, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "slddslp", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5082, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "slddicpt", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5083, &EHIPRM_STORE_HEAD, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "slddlin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5084, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "slddmean", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5085, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "slddmax", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5086, &EHIPRM_STORE_HEAD, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "slddmin", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {5087, &EHIPRM_STORE_HEAD, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "sld_dev", nullptr, EHIPRM_HeadParameterChanged, PRM_ACCESS_NORMAL, 1, EHIPRM_ParameterHidden},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

} // namespace

// clang-format off
const EhiprmGroup EHIPRM_HEAD_GROUPS[EHIPRM_HEAD_GROUP_COUNT] = {
    {4,  "head",       EHIPRM_HEAD},
    {48, "hdp",        EHIPRM_HDP},
    {47, "hdm",        EHIPRM_HDM},
    {49, "hms",        EHIPRM_HMS},
    {50, "servo_stat", EHIPRM_SERVO_STAT},
};

// Head group, area, record, chunk length, chunk count, new-buffer flag; a
// row without the flag continues the previous row's buffer.
const EhiBlockRow EHIPRM_BLOCKS[EHIPRM_BLOCK_ROWS] = {
    {0, 0, 1, 12, 5,  1},
    {0, 0, 1, 2,  1,  0},
    {0, 1, 1, 12, 8,  1},
    {1, 0, 1, 12, 1,  1},
    {1, 0, 1, 4,  1,  0},
    {1, 1, 1, 12, 1,  1},
    {2, 0, 1 , 12, 9,  1},
    {2, 0, 1 , 8,  1,  0},
    {2, 0, 2 , 12, 9,  0},
    {2, 0, 2 , 8,  1,  0},
    {2, 0, 3 , 12, 9,  0},
    {2, 0, 3 , 8,  1,  0},
    {2, 0, 4 , 12, 9,  0},
    {2, 0, 4 , 8,  1,  0},
    {2, 0, 5 , 12, 9,  0},
    {2, 0, 5 , 8,  1,  0},
    {2, 0, 6 , 12, 9,  0},
    {2, 0, 6 , 8,  1,  0},
    {2, 0, 7 , 12, 9,  0},
    {2, 0, 7 , 8,  1,  0},
    {2, 0, 8 , 12, 9,  0},
    {2, 0, 8 , 8,  1,  0},
    {2, 0, 9 , 12, 9,  0},
    {2, 0, 9 , 8,  1,  0},
    {2, 0, 10, 12, 9,  0},
    {2, 0, 10, 8,  1,  0},
    {2, 0, 11, 12, 9,  0},
    {2, 0, 11, 8,  1,  0},
    {2, 0, 12, 12, 9,  0},
    {2, 0, 12, 8,  1,  0},
    {2, 0, 13, 12, 9,  0},
    {2, 0, 13, 8,  1,  0},
    {2, 0, 14, 12, 9,  0},
    {2, 0, 14, 8,  1,  0},
    {2, 0, 15, 12, 9,  0},
    {2, 0, 15, 8,  1,  0},
    {2, 0, 16, 12, 9,  0},
    {2, 0, 16, 8,  1,  0},
    {8, 0, 1 , 10, 1,  1},
    {8, 0, 2 , 10, 1,  0},
    {8, 0, 3 , 10, 1,  0},
    {8, 0, 4 , 10, 1,  0},
    {8, 0, 5 , 10, 1,  0},
    {8, 0, 6 , 10, 1,  0},
    {8, 0, 7 , 10, 1,  0},
    {8, 0, 8 , 10, 1,  0},
    {8, 0, 9 , 10, 1,  0},
    {8, 0, 10, 10, 1,  0},
    {8, 0, 11, 10, 1,  0},
    {8, 0, 12, 10, 1,  0},
    {8, 0, 13, 10, 1,  0},
    {8, 0, 14, 10, 1,  0},
    {8, 0, 15, 10, 1,  0},
    {8, 0, 16, 10, 1,  0},
    {7, 0, 1, 12, 24, 1},
};

// Head group, area, byte offset in the record, conversion (0 copy, 1 a
// 16-bit value widened to 4 bytes, 2 a text of one word per character),
// signed flag, copies (one per record), size in bytes or text characters,
// key (0: nothing of the host's lives there).
const EhiMapRow EHIPRM_MAP[EHIPRM_MAP_ROWS] = {
    {0, 0,   0, 0, 0,  1,  2, 401}, // sn
    {0, 0,   2, 0, 1,  1,  2, 402}, // fshift
    {0, 0,   4, 0, 0,  1,  2, 403}, // wpwrcal
    {0, 0,   6, 0, 0,  1,  2, 423}, // fextfwd
    {0, 0,   8, 0, 0,  1,  2, 404}, // swidth
    {0, 0,  10, 0, 0,  1,  2, 405}, // soffset
    {0, 0,  12, 0, 0,  1,  2, 406}, // lvbias
    {0, 0,  14, 0, 0,  1,  2, 407}, // onthresh
    {0, 0,  16, 0, 0,  1,  2, 408}, // offthresh
    {0, 0,  18, 0, 0, 1, 2, 0},
    {0, 0,  20, 1, 1,  1,  2, 409}, // hsslope
    {0, 0,  22, 0, 1,  1,  2, 410}, // hsoffset
    {0, 0,  24, 1, 0,  1,  2, 411}, // ferrcal
    {0, 0,  26, 0, 0,  1,  2, 412}, // fmod
    {0, 0,  28, 0, 0,  1,  2, 413}, // lposcal
    {0, 0,  30, 0, 0,  1,  2, 414}, // lvreverse
    {0, 0,  32, 0, 0,  1,  2, 415}, // fsphase
    {0, 0,  34, 0, 0,  1,  2, 416}, // scanscale
    {0, 0,  36, 0, 1,  1,  2, 417}, // hpslope
    {0, 0,  38, 0, 1,  1,  2, 424}, // hpoffset
    {0, 0,  40, 1, 0,  1,  2, 418}, // nomlsrcur
    {0, 0,  42, 0, 0,  1,  2, 419}, // swidthn
    {0, 0,  44, 0, 0,  1,  2, 420}, // soffsetn
    {0, 0,  46, 1, 1,  1,  2, 421}, // casehigh
    {0, 0,  48, 1, 1,  1,  2, 422}, // caselow
    {0, 0,  50, 0, 0,  1,  2, 425}, // humidity
    {0, 0,  52, 0, 0,  1,  2, 439}, // fkp
    {0, 0,  54, 0, 0,  1,  2, 440}, // fki
    {0, 0,  56, 0, 0,  1,  2, 441}, // fkd
    {0, 0,  58, 0, 0,  1,  2, 442}, // lkp
    {0, 0,  60, 0, 0,  1,  2, 443}, // eminsr
    {0, 1,   0, 0, 0,  1,  2, 444}, // padvance
    {0, 1,   2, 0, 0,  1,  2, 445}, // lpkp
    {0, 1,   4, 0, 0,  1,  2, 446}, // lpki
    {0, 1,   6, 0, 0,  1,  2, 447}, // lpkd
    {0, 1,   8, 0, 0,  1,  2, 448}, // lpos
    {0, 1,  10, 1, 1,  1,  2, 449}, // foffset
    {0, 1,  12, 0, 0,  1,  2, 450}, // acurrent
    {0, 1,  14, 0, 0,  1,  2, 451}, // fsample
    {0, 1,  16, 0, 0,  1,  2, 452}, // fthresh
    {0, 1,  18, 0, 0,  1,  2, 453}, // ferrdur
    {0, 1,  20, 0, 0,  1,  2, 454}, // fsettle
    {0, 1,  22, 0, 0,  1,  2, 455}, // fpower
    {0, 1,  24, 0, 0,  1,  2, 456}, // bkp
    {0, 1,  26, 0, 0,  1,  2, 457}, // bki
    {0, 1,  28, 0, 0,  1,  2, 458}, // bkd
    {0, 1,  30, 0, 0,  1,  2, 459}, // bposn
    {0, 1,  32, 0, 0,  1,  2, 460}, // bsample
    {0, 1,  34, 0, 0,  1,  2, 461}, // wkp
    {0, 1,  36, 0, 0,  1,  2, 462}, // wki
    {0, 1,  38, 0, 0,  1,  2, 463}, // wkd
    {0, 1,  40, 0, 0,  1,  2, 464}, // wenable
    {0, 1,  42, 0, 0,  1,  2, 465}, // wsample
    {0, 1,  44, 0, 0,  1,  2, 466}, // bpgain
    {0, 1,  46, 0, 0,  1,  2, 467}, // eover
    {0, 1,  48, 0, 0,  1,  2, 468}, // bpmaxerr
    {0, 1,  50, 0, 0,  1,  2, 469}, // scanlpos
    {0, 1,  52, 0, 0,  1,  2, 470}, // scands
    {0, 1,  54, 0, 0,  1,  2, 471}, // nlpwm
    {0, 1,  56, 0, 0,  1,  2, 472}, // vb
    {0, 1,  58, 0, 0,  1,  2, 426}, // hpwrgain
    {0, 1,  60, 0, 0,  1,  2, 473}, // lsrmode
    {0, 1,  62, 0, 0,  1,  2, 474}, // flpos
    {0, 1,  64, 0, 0,  1,  2, 475}, // diag0
    {0, 1,  66, 0, 0,  1,  2, 476}, // diag1
    {0, 1,  68, 0, 0,  1,  2, 477}, // diag2
    {0, 1,  70, 0, 0,  1,  2, 478}, // diag3
    {0, 1,  72, 0, 0,  1,  2, 479}, // diag4
    {0, 1,  74, 0, 0,  1,  2, 480}, // diag5
    {0, 1,  76, 0, 0,  1,  2, 4822}, // fnm
    {0, 1,  78, 0, 0, 1, 2, 0},
    {0, 1,  80, 0, 0, 1, 2, 0},
    {0, 1,  82, 0, 0, 1, 2, 0},
    {0, 1,  84, 0, 0, 1, 2, 0},
    {0, 1,  86, 0, 0, 1, 2, 0},
    {0, 1,  88, 0, 0, 1, 2, 0},
    {0, 1,  90, 0, 0, 1, 2, 0},
    {0, 1,  92, 0, 0, 1, 2, 0},
    {0, 1,  94, 0, 0,  1,  2, 481}, // type
    {1, 0,   0, 0, 0,  1,  2, 4801}, // fmsl
    {1, 0,   2, 0, 0,  1,  4, 4802}, // fmsw
    {1, 0,   6, 0, 1,  1,  4, 4803}, // sssa
    {1, 0,  10, 0, 0,  1,  2, 4804}, // rt
    {1, 0,  12, 0, 0,  1,  2, 4805}, // dpi
    {1, 0,  14, 0, 0,  1,  2, 4820}, // lrt
    {1, 1,   0, 0, 0,  1,  2, 4821}, // brt
    {1, 1,   2, 0, 0,  1,  2, 4823}, // config
    {2, 0,   0, 2, 0, 16, 20, 4701}, // name
    {2, 0,  40, 2, 0, 16, 10, 4702}, // colour
    {2, 0,  60, 0, 1, 16,  2, 4703}, // bmcurve
    {2, 0,  62, 0, 1, 16,  2, 4704}, // bmslope
    {2, 0,  64, 0, 0, 16,  2, 4705}, // fmode
    {2, 0,  66, 0, 0, 16,  4, 4706}, // sv
    {2, 0,  70, 0, 0, 16,  4, 4707}, // svn
    {2, 0,  74, 0, 0, 16,  4, 4708}, // ds
    {2, 0,  78, 1, 0, 16,  2, 4709}, // wpower
    {2, 0,  80, 0, 1, 16,  2, 4710}, // bmcurven
    {2, 0,  82, 0, 1, 16,  2, 4711}, // bmslopen
    {2, 0,  84, 0, 0, 16,  4, 4712}, // dsn
    {2, 0,  88, 1, 0, 16,  2, 4713}, // wpowern
    {2, 0,  90, 0, 0, 16,  4, 4714}, // sens
    {2, 0,  94, 0, 1, 16,  2, 4715}, // sensadj
    {2, 0,  96, 1, 0, 16,  2, 4716}, // wpowere
    {2, 0,  98, 1, 0, 16,  2, 4717}, // wpowers
    {2, 0, 100, 1, 0, 16,  2, 4718}, // sr
    {2, 0, 102, 0, 1, 16,  2, 4719}, // sd
    {2, 0, 104, 0, 0, 16,  2, 4721}, // swidth
    {2, 0, 106, 0, 0, 16,  2, 4722}, // soffset
    {2, 0, 108, 0, 0, 16,  2, 4723}, // swidthn
    {2, 0, 110, 0, 0, 16,  2, 4724}, // soffsetn
    {2, 0, 112, 0, 0, 16,  2, 4725}, // imode
    {2, 0, 114, 1, 0, 16,  2, 4720}, // fheadcal
    {8, 0,   0, 0, 0, 16,  2, 4901}, // plots
    {8, 0,   2, 0, 0, 16,  2, 4902}, // fplots
    {8, 0,   4, 0, 0, 16,  2, 4903}, // retrace
    {8, 0,   6, 0, 0, 16,  2, 4904}, // edges
    {8, 0,   8, 0, 0, 16,  2, 4905}, // fedges
    {7, 0,   0, 0, 0,  1,  2, 5001}, // ldthresh
    {7, 0,   2, 0, 1,  1,  4, 5002}, // noseslp
    {7, 0,   6, 0, 1,  1,  4, 5003}, // noseicpt
    {7, 0,  10, 0, 1,  1,  4, 5004}, // noselin
    {7, 0,  14, 0, 1,  1,  2, 5005}, // nosemean
    {7, 0,  16, 0, 1,  1,  2, 5006}, // nosemax
    {7, 0,  18, 0, 1,  1,  2, 5007}, // nosemin
    {7, 0,  20, 0, 0,  1,  2, 5008}, // nosedev
    {7, 0,  22, 0, 1,  1,  4, 5009}, // bp0slp
    {7, 0,  26, 0, 1,  1,  4, 5010}, // bp0icpt
    {7, 0,  30, 0, 1,  1,  4, 5011}, // bp0lin
    {7, 0,  34, 0, 1,  1,  2, 5012}, // bp0mean
    {7, 0,  36, 0, 1,  1,  2, 5013}, // bp0max
    {7, 0,  38, 0, 1,  1,  2, 5014}, // bp0min
    {7, 0,  40, 0, 0,  1,  2, 5015}, // bp0dev
    {7, 0,  42, 0, 1,  1,  4, 5016}, // bp1slp
    {7, 0,  46, 0, 1,  1,  4, 5017}, // bp1icpt
    {7, 0,  50, 0, 1,  1,  4, 5018}, // bp1lin
    {7, 0,  54, 0, 1,  1,  2, 5019}, // bp1mean
    {7, 0,  56, 0, 1,  1,  2, 5020}, // bp1max
    {7, 0,  58, 0, 1,  1,  2, 5021}, // bp1min
    {7, 0,  60, 0, 0,  1,  2, 5022}, // bp1dev
    {7, 0,  62, 0, 1,  1,  4, 5023}, // lddslp
    {7, 0,  66, 0, 1,  1,  4, 5024}, // lddicpt
    {7, 0,  70, 0, 1,  1,  4, 5025}, // lddlin
    {7, 0,  74, 0, 1,  1,  2, 5026}, // lddmean
    {7, 0,  76, 0, 1,  1,  2, 5027}, // lddmax
    {7, 0,  78, 0, 1,  1,  2, 5028}, // lddmin
    {7, 0,  80, 0, 0,  1,  2, 5029}, // ld_dev
    {7, 0,  96, 0, 0,  1,  2, 5030}, // prthresh
    {7, 0,  98, 0, 1,  1,  4, 5031}, // pnoseslp
    {7, 0, 102, 0, 1,  1,  4, 5032}, // pnosicpt
    {7, 0, 106, 0, 1,  1,  4, 5033}, // pnoselin
    {7, 0, 110, 0, 1,  1,  2, 5034}, // pnosmean
    {7, 0, 112, 0, 1,  1,  2, 5035}, // pnosemax
    {7, 0, 114, 0, 1,  1,  2, 5036}, // pnosemin
    {7, 0, 116, 0, 0,  1,  2, 5037}, // pnosedev
    {7, 0, 118, 0, 1,  1,  4, 5038}, // pbp0slp
    {7, 0, 122, 0, 1,  1,  4, 5039}, // pbp0icpt
    {7, 0, 126, 0, 1,  1,  4, 5040}, // pbp0lin
    {7, 0, 130, 0, 1,  1,  2, 5041}, // pbp0mean
    {7, 0, 132, 0, 1,  1,  2, 5042}, // pbp0max
    {7, 0, 134, 0, 1,  1,  2, 5043}, // pbp0min
    {7, 0, 136, 0, 0,  1,  2, 5044}, // pbp0dev
    {7, 0, 138, 0, 1,  1,  4, 5045}, // pbp1slp
    {7, 0, 142, 0, 1,  1,  4, 5046}, // pbp1icpt
    {7, 0, 146, 0, 1,  1,  4, 5047}, // pbp1lin
    {7, 0, 150, 0, 1,  1,  2, 5048}, // pbp1mean
    {7, 0, 152, 0, 1,  1,  2, 5049}, // pbp1max
    {7, 0, 154, 0, 1,  1,  2, 5050}, // pbp1min
    {7, 0, 156, 0, 0,  1,  2, 5051}, // pbp1dev
    {7, 0, 158, 0, 1,  1,  4, 5052}, // plddslp
    {7, 0, 162, 0, 1,  1,  4, 5053}, // plddicpt
    {7, 0, 166, 0, 1,  1,  4, 5054}, // plddlin
    {7, 0, 170, 0, 1,  1,  2, 5055}, // plddmean
    {7, 0, 172, 0, 1,  1,  2, 5056}, // plddmax
    {7, 0, 174, 0, 1,  1,  2, 5057}, // plddmin
    {7, 0, 176, 0, 0,  1,  2, 5058}, // pld_dev
    {7, 0, 192, 0, 0,  1,  2, 5059}, // shthresh
    {7, 0, 194, 0, 1,  1,  4, 5060}, // snoseslp
    {7, 0, 198, 0, 1,  1,  4, 5061}, // snosicpt
    {7, 0, 202, 0, 1,  1,  4, 5062}, // snoselin
    {7, 0, 206, 0, 1,  1,  2, 5063}, // snosmean
    {7, 0, 208, 0, 1,  1,  2, 5064}, // snosemax
    {7, 0, 210, 0, 1,  1,  2, 5065}, // snosemin
    {7, 0, 212, 0, 0,  1,  2, 5066}, // snosedev
    {7, 0, 214, 0, 1,  1,  4, 5067}, // sbp0slp
    {7, 0, 218, 0, 1,  1,  4, 5068}, // sbp0icpt
    {7, 0, 222, 0, 1,  1,  4, 5069}, // sbp0lin
    {7, 0, 226, 0, 1,  1,  2, 5070}, // sbp0mean
    {7, 0, 228, 0, 1,  1,  2, 5071}, // sbp0max
    {7, 0, 230, 0, 1,  1,  2, 5072}, // sbp0min
    {7, 0, 232, 0, 0,  1,  2, 5073}, // sbp0dev
    {7, 0, 234, 0, 1,  1,  4, 5074}, // sbp1slp
    {7, 0, 238, 0, 1,  1,  4, 5075}, // sbp1icpt
    {7, 0, 242, 0, 1,  1,  4, 5076}, // sbp1lin
    {7, 0, 246, 0, 1,  1,  2, 5077}, // sbp1mean
    {7, 0, 248, 0, 1,  1,  2, 5078}, // sbp1max
    {7, 0, 250, 0, 1,  1,  2, 5079}, // sbp1min
    {7, 0, 252, 0, 0,  1,  2, 5080}, // sbp1dev
    {7, 0, 254, 0, 1,  1,  4, 5081}, // slddslp
    {7, 0, 258, 0, 1,  1,  4, 5082}, // slddicpt
    {7, 0, 262, 0, 1,  1,  4, 5083}, // slddlin
    {7, 0, 266, 0, 1,  1,  2, 5084}, // slddmean
    {7, 0, 268, 0, 1,  1,  2, 5085}, // slddmax
    {7, 0, 270, 0, 1,  1,  2, 5086}, // slddmin
    {7, 0, 272, 0, 0,  1,  2, 5087}, // sld_dev
};
// clang-format on
