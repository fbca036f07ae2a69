// The records, enumerations and constants are binary-identical to those of
// libavformat 51.14 / libavcodec 51.44 / libavutil 49.5 as built for the
// machine: on x86-64, and on the 32-bit machines that align 64-bit integers
// to 8 (mipsel, armhf), every field's offset and size and every record's size
// and alignment; on i386 the sizes of the records and the offsets and sizes
// of the fields measured there; everywhere the enum values and their
// underlying types. A mismatch here is a mismatch with the real libraries a
// plug-in runs against, so the checks are made at compile time.
#include <stddef.h>
#include <string.h>

#include <type_traits>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"

// The machines whose records' layouts are known: measured from the real
// headers on x86-64 and i386; on mipsel and armhf the real records' fields
// laid out by the machine's rules (which give every x86-64 and i386 figure
// on those machines).
#if defined(__x86_64__) && defined(__LP64__)
#define LAYOUT_X86_64 1
#elif defined(__i386__)
// At most one LAYOUT_ macro is defined, and the other names count as 0 in the later #if lines, so
// those can test them without defined(). An x86-64 build with 32-bit pointers defines neither
// __LP64__ nor __i386__, so it matches no table and ends in the skipped test at the bottom.
#define LAYOUT_I386 1
#elif (defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32) ||                                  \
    (defined(__arm__) && defined(__ARMEL__) && defined(__ARM_EABI__))
// Big-endian machines and the other MIPS ABIs are kept out, because the tests below read bytes in
// little-endian order and the table assumes 4-byte pointers. The __mips__ test has to guard the
// ABI comparison: elsewhere _MIPS_SIM and _ABIO32 are both undefined, so both would be 0 and
// compare equal.
#define LAYOUT_ILP32_ALIGN8 1
#endif

namespace {

// Expands to two checks, so a failure tells a moved field from a resized one: FIELD(AVPacket, pts,
// 0, 8) reports "AVPacket.pts offset" or "AVPacket.pts size". The null pointer is never
// dereferenced, since sizeof does not evaluate its operand. The last assertion has no semicolon;
// the use supplies it. offsetof does not accept bit-fields, so those are checked by running tests
// instead.
#define FIELD(record, field, offset, size)                                                                   \
    static_assert(offsetof(record, field) == (offset), #record "." #field " offset");                        \
    static_assert(sizeof(((record *)nullptr)->field) == (size), #record "." #field " size")

// Size and alignment are checked apart because a record can keep its size and still change
// alignment, which would move it inside any record that embeds it.
#define RECORD(record, size, alignment)                                                                      \
    static_assert(sizeof(record) == (size), #record " size");                                                \
    static_assert(alignof(record) == (alignment), #record " alignment")

// Struct tags as the real headers have them.
static_assert(std::is_same<AVClass, struct AVCLASS>::value, "AVClass is struct AVCLASS");
// From here on the tag and the typedef share one name, unlike AVClass just above. Code that only
// forward-declares "struct AVFormatContext" then means this very type, and C++ functions taking a
// pointer to it get the same mangled name.
static_assert(std::is_same<AVFormatContext, struct AVFormatContext>::value, "tag AVFormatContext");
static_assert(std::is_same<AVCodecContext, struct AVCodecContext>::value, "tag AVCodecContext");
static_assert(std::is_same<AVInputFormat, struct AVInputFormat>::value, "tag AVInputFormat");
static_assert(std::is_same<AVCodec, struct AVCodec>::value, "tag AVCodec");
static_assert(std::is_same<URLContext, struct URLContext>::value, "tag URLContext");
static_assert(std::is_same<URLProtocol, struct URLProtocol>::value, "tag URLProtocol");

#if LAYOUT_X86_64
// x86-64 (LP64), every field.
constexpr size_t kCodecIdOffset = 268;
// This is where `standard` ends (40 + 8). The next field that can be checked, video_codec_id, sits
// at 52, so the four bytes between them are the unit that holds the bit-fields.
constexpr size_t kFormatParameterFlagsOffset = 48;

// A record's size is the end of its last field rounded up to the record's alignment. Here programs
// ends at 4160 + 8 = 4168, already a multiple of 8, so there is no tail padding.
RECORD(AVFormatContext, 4168, 8);
RECORD(AVStream, 216, 8);
// request_channels ends at 952 + 4 = 956, and the 8-byte alignment rounds that up to 960. A new
// 4-byte field at the end would fit in this padding without changing the size, so the size check
// alone would not notice it.
RECORD(AVCodecContext, 960, 8);
RECORD(AVFrame, 280, 8);
RECORD(AVPacket, 64, 8);
// buf_size ends at 20, and 4 bytes of tail padding bring the record to 24.
RECORD(AVProbeData, 24, 8);
RECORD(AVFormatParameters, 64, 8);
RECORD(ByteIOContext, 128, 8);
RECORD(URLContext, 40, 8);
RECORD(URLProtocol, 56, 8);
RECORD(AVInputFormat, 128, 8);
RECORD(AVCodec, 96, 8);
// Two 4-byte integers need only 4-byte alignment. That is why an AVRational can directly follow an
// odd number of 4-byte fields in the records that embed it.
RECORD(AVRational, 8, 4);
RECORD(AVIndexEntry, 24, 8);
RECORD(AVPacketList, 72, 8);
RECORD(AVClass, 24, 8);
RECORD(AVFrac, 24, 8);

// AVFormatContext
FIELD(AVFormatContext, av_class, 0, 8);
// The four leading pointers fill 32 bytes with no gaps; on the 32-bit machines the same four take
// 16.
FIELD(AVFormatContext, iformat, 8, 8);
FIELD(AVFormatContext, oformat, 16, 8);
FIELD(AVFormatContext, priv_data, 24, 8);
// The I/O context is embedded by value, not pointed to: its 128 bytes are the whole ByteIOContext
// record. Any change to that record's size therefore moves every later field of this one.
FIELD(AVFormatContext, pb, 32, 128);
FIELD(AVFormatContext, nb_streams, 160, 4);
// nb_streams ends at 164, so 4 bytes of padding come before this array of pointers. Its 160 bytes
// are 20 pointers of 8 bytes, which ties the record to MAX_STREAMS being 20.
FIELD(AVFormatContext, streams, 168, 160);
FIELD(AVFormatContext, filename, 328, 1024);
FIELD(AVFormatContext, timestamp, 1352, 8);
FIELD(AVFormatContext, title, 1360, 512);
FIELD(AVFormatContext, author, 1872, 512);
FIELD(AVFormatContext, copyright, 2384, 512);
FIELD(AVFormatContext, comment, 2896, 512);
FIELD(AVFormatContext, album, 3408, 512);
FIELD(AVFormatContext, year, 3920, 4);
FIELD(AVFormatContext, track, 3924, 4);
FIELD(AVFormatContext, genre, 3928, 32);
FIELD(AVFormatContext, ctx_flags, 3960, 4);
// ctx_flags ends at 3964, and the pointer is pushed up to the next multiple of 8.
FIELD(AVFormatContext, packet_buffer, 3968, 8);
FIELD(AVFormatContext, start_time, 3976, 8);
FIELD(AVFormatContext, duration, 3984, 8);
FIELD(AVFormatContext, file_size, 3992, 8);
FIELD(AVFormatContext, bit_rate, 4000, 4);
// bit_rate ends at 4004, so 4 bytes of padding precede the pointer. The same happens after
// cur_len, where cur_pkt moves from 4028 to 4032.
FIELD(AVFormatContext, cur_st, 4008, 8);
FIELD(AVFormatContext, cur_ptr, 4016, 8);
FIELD(AVFormatContext, cur_len, 4024, 4);
// A whole AVPacket is stored inline, so its 64 bytes have to match the packet record's own size. A
// longer packet would shift data_offset and everything behind it.
FIELD(AVFormatContext, cur_pkt, 4032, 64);
FIELD(AVFormatContext, data_offset, 4096, 8);
FIELD(AVFormatContext, index_built, 4104, 4);
FIELD(AVFormatContext, mux_rate, 4108, 4);
FIELD(AVFormatContext, packet_size, 4112, 4);
FIELD(AVFormatContext, preload, 4116, 4);
FIELD(AVFormatContext, max_delay, 4120, 4);
FIELD(AVFormatContext, loop_output, 4124, 4);
FIELD(AVFormatContext, flags, 4128, 4);
FIELD(AVFormatContext, loop_input, 4132, 4);
FIELD(AVFormatContext, probesize, 4136, 4);
FIELD(AVFormatContext, max_analyze_duration, 4140, 4);
FIELD(AVFormatContext, key, 4144, 8);
FIELD(AVFormatContext, keylen, 4152, 4);
FIELD(AVFormatContext, nb_programs, 4156, 4);
FIELD(AVFormatContext, programs, 4160, 8);

// AVStream
FIELD(AVStream, index, 0, 4);
FIELD(AVStream, id, 4, 4);
FIELD(AVStream, codec, 8, 8);
// An AVRational held by value: 8 bytes in size, but with the 4-byte alignment of its two integers.
FIELD(AVStream, r_frame_rate, 16, 8);
FIELD(AVStream, priv_data, 24, 8);
FIELD(AVStream, first_dts, 32, 8);
FIELD(AVStream, codec_info_nb_frames, 40, 4);
// An embedded AVFrac of three 64-bit numbers, hence 24 bytes. It needs 8-byte alignment, so it
// starts at 48 although the preceding counter ends at 44.
FIELD(AVStream, pts, 48, 24);
FIELD(AVStream, time_base, 72, 8);
FIELD(AVStream, pts_wrap_bits, 80, 4);
FIELD(AVStream, stream_copy, 84, 4);
FIELD(AVStream, discard, 88, 4);
FIELD(AVStream, quality, 92, 4);
FIELD(AVStream, start_time, 96, 8);
FIELD(AVStream, duration, 104, 8);
FIELD(AVStream, language, 112, 4);
FIELD(AVStream, need_parsing, 116, 4);
FIELD(AVStream, parser, 120, 8);
FIELD(AVStream, cur_dts, 128, 8);
FIELD(AVStream, last_IP_duration, 136, 4);
// The 4-byte last_IP_duration ends at 140, so this 64-bit timestamp starts at 144.
FIELD(AVStream, last_IP_pts, 144, 8);
FIELD(AVStream, index_entries, 152, 8);
FIELD(AVStream, nb_index_entries, 160, 4);
FIELD(AVStream, index_entries_allocated_size, 164, 4);
FIELD(AVStream, nb_frames, 168, 8);
// The 40 bytes are five 64-bit timestamps, one more than MAX_REORDER_DELAY (4). Raising that
// constant would lengthen the record.
FIELD(AVStream, pts_buffer, 176, 40);

// AVCodecContext
FIELD(AVCodecContext, av_class, 0, 8);
FIELD(AVCodecContext, bit_rate, 8, 4);
FIELD(AVCodecContext, bit_rate_tolerance, 12, 4);
FIELD(AVCodecContext, flags, 16, 4);
FIELD(AVCodecContext, sub_id, 20, 4);
FIELD(AVCodecContext, me_method, 24, 4);
// me_method ends at 28, so 4 bytes are skipped to align this pointer. Such gaps are why the 64-bit
// offsets cannot be found by simply adding up the field sizes.
FIELD(AVCodecContext, extradata, 32, 8);
FIELD(AVCodecContext, extradata_size, 40, 4);
// Offset 44 is not a multiple of 8, and need not be: an AVRational is aligned to 4, so it directly
// follows extradata_size.
FIELD(AVCodecContext, time_base, 44, 8);
FIELD(AVCodecContext, width, 52, 4);
FIELD(AVCodecContext, height, 56, 4);
FIELD(AVCodecContext, gop_size, 60, 4);
FIELD(AVCodecContext, pix_fmt, 64, 4);
FIELD(AVCodecContext, rate_emu, 68, 4);
FIELD(AVCodecContext, draw_horiz_band, 72, 8);
FIELD(AVCodecContext, sample_rate, 80, 4);
FIELD(AVCodecContext, channels, 84, 4);
FIELD(AVCodecContext, sample_fmt, 88, 4);
FIELD(AVCodecContext, frame_size, 92, 4);
FIELD(AVCodecContext, frame_number, 96, 4);
FIELD(AVCodecContext, real_pict_num, 100, 4);
FIELD(AVCodecContext, delay, 104, 4);
FIELD(AVCodecContext, qcompress, 108, 4);
FIELD(AVCodecContext, qblur, 112, 4);
FIELD(AVCodecContext, qmin, 116, 4);
FIELD(AVCodecContext, qmax, 120, 4);
FIELD(AVCodecContext, max_qdiff, 124, 4);
FIELD(AVCodecContext, max_b_frames, 128, 4);
FIELD(AVCodecContext, b_quant_factor, 132, 4);
FIELD(AVCodecContext, rc_strategy, 136, 4);
FIELD(AVCodecContext, b_frame_strategy, 140, 4);
FIELD(AVCodecContext, hurry_up, 144, 4);
// hurry_up ends at 148 and the pointer moves on to 152. Four-byte fields inserted or removed in
// pairs before a pointer shift it by 8, while a single one may vanish into the padding, so
// checking the small fields too is what pins down the order.
FIELD(AVCodecContext, codec, 152, 8);
FIELD(AVCodecContext, priv_data, 160, 8);
FIELD(AVCodecContext, rtp_mode, 168, 4);
FIELD(AVCodecContext, rtp_payload_size, 172, 4);
FIELD(AVCodecContext, rtp_callback, 176, 8);
FIELD(AVCodecContext, mv_bits, 184, 4);
FIELD(AVCodecContext, header_bits, 188, 4);
FIELD(AVCodecContext, i_tex_bits, 192, 4);
FIELD(AVCodecContext, p_tex_bits, 196, 4);
FIELD(AVCodecContext, i_count, 200, 4);
FIELD(AVCodecContext, p_count, 204, 4);
FIELD(AVCodecContext, skip_count, 208, 4);
FIELD(AVCodecContext, misc_bits, 212, 4);
FIELD(AVCodecContext, frame_bits, 216, 4);
FIELD(AVCodecContext, opaque, 224, 8);
// The name is a 32-byte array inside the record, so codec_type follows it directly at 232 + 32 =
// 264.
FIELD(AVCodecContext, codec_name, 232, 32);
FIELD(AVCodecContext, codec_type, 264, 4);
// The run-time test of private codec ids reads this field through kCodecIdOffset, so the constant
// and this offset must stay equal.
FIELD(AVCodecContext, codec_id, 268, 4);
FIELD(AVCodecContext, codec_tag, 272, 4);
FIELD(AVCodecContext, workaround_bugs, 276, 4);
FIELD(AVCodecContext, luma_elim_threshold, 280, 4);
FIELD(AVCodecContext, chroma_elim_threshold, 284, 4);
FIELD(AVCodecContext, strict_std_compliance, 288, 4);
FIELD(AVCodecContext, b_quant_offset, 292, 4);
FIELD(AVCodecContext, error_resilience, 296, 4);
// error_resilience ends at 300, so 4 bytes of padding come before the callback pointer.
FIELD(AVCodecContext, get_buffer, 304, 8);
FIELD(AVCodecContext, release_buffer, 312, 8);
FIELD(AVCodecContext, has_b_frames, 320, 4);
FIELD(AVCodecContext, block_align, 324, 4);
FIELD(AVCodecContext, parse_only, 328, 4);
FIELD(AVCodecContext, mpeg_quant, 332, 4);
FIELD(AVCodecContext, stats_out, 336, 8);
FIELD(AVCodecContext, stats_in, 344, 8);
FIELD(AVCodecContext, rc_qsquish, 352, 4);
FIELD(AVCodecContext, rc_qmod_amp, 356, 4);
FIELD(AVCodecContext, rc_qmod_freq, 360, 4);
FIELD(AVCodecContext, rc_override, 368, 8);
FIELD(AVCodecContext, rc_override_count, 376, 4);
FIELD(AVCodecContext, rc_eq, 384, 8);
FIELD(AVCodecContext, rc_max_rate, 392, 4);
FIELD(AVCodecContext, rc_min_rate, 396, 4);
FIELD(AVCodecContext, rc_buffer_size, 400, 4);
FIELD(AVCodecContext, rc_buffer_aggressivity, 404, 4);
FIELD(AVCodecContext, i_quant_factor, 408, 4);
FIELD(AVCodecContext, i_quant_offset, 412, 4);
FIELD(AVCodecContext, rc_initial_cplx, 416, 4);
FIELD(AVCodecContext, dct_algo, 420, 4);
FIELD(AVCodecContext, lumi_masking, 424, 4);
FIELD(AVCodecContext, temporal_cplx_masking, 428, 4);
FIELD(AVCodecContext, spatial_cplx_masking, 432, 4);
FIELD(AVCodecContext, p_masking, 436, 4);
FIELD(AVCodecContext, dark_masking, 440, 4);
// This field has to stay whatever its name suggests: its 4 bytes keep idct_algo at 448 and,
// through the pointers after it, the rest of the record in place.
FIELD(AVCodecContext, unused, 444, 4);
FIELD(AVCodecContext, idct_algo, 448, 4);
FIELD(AVCodecContext, slice_count, 452, 4);
FIELD(AVCodecContext, slice_offset, 456, 8);
FIELD(AVCodecContext, error_concealment, 464, 4);
FIELD(AVCodecContext, dsp_mask, 468, 4);
FIELD(AVCodecContext, bits_per_sample, 472, 4);
FIELD(AVCodecContext, prediction_method, 476, 4);
FIELD(AVCodecContext, sample_aspect_ratio, 480, 8);
FIELD(AVCodecContext, coded_frame, 488, 8);
FIELD(AVCodecContext, debug, 496, 4);
FIELD(AVCodecContext, debug_mv, 500, 4);
// Four 8-byte values make up the 32 bytes. Here debug_mv already ends on a multiple of 8; the
// 32-bit tables differ at this field because there the preceding field does not.
FIELD(AVCodecContext, error, 504, 32);
FIELD(AVCodecContext, mb_qmin, 536, 4);
FIELD(AVCodecContext, mb_qmax, 540, 4);
FIELD(AVCodecContext, me_cmp, 544, 4);
FIELD(AVCodecContext, me_sub_cmp, 548, 4);
FIELD(AVCodecContext, mb_cmp, 552, 4);
FIELD(AVCodecContext, ildct_cmp, 556, 4);
FIELD(AVCodecContext, dia_size, 560, 4);
FIELD(AVCodecContext, last_predictor_count, 564, 4);
FIELD(AVCodecContext, pre_me, 568, 4);
FIELD(AVCodecContext, me_pre_cmp, 572, 4);
FIELD(AVCodecContext, pre_dia_size, 576, 4);
FIELD(AVCodecContext, me_subpel_quality, 580, 4);
FIELD(AVCodecContext, get_format, 584, 8);
FIELD(AVCodecContext, dtg_active_format, 592, 4);
FIELD(AVCodecContext, me_range, 596, 4);
FIELD(AVCodecContext, intra_quant_bias, 600, 4);
FIELD(AVCodecContext, inter_quant_bias, 604, 4);
FIELD(AVCodecContext, color_table_id, 608, 4);
FIELD(AVCodecContext, internal_buffer_count, 612, 4);
FIELD(AVCodecContext, internal_buffer, 616, 8);
FIELD(AVCodecContext, global_quality, 624, 4);
FIELD(AVCodecContext, coder_type, 628, 4);
FIELD(AVCodecContext, context_model, 632, 4);
FIELD(AVCodecContext, slice_flags, 636, 4);
FIELD(AVCodecContext, xvmc_acceleration, 640, 4);
FIELD(AVCodecContext, mb_decision, 644, 4);
FIELD(AVCodecContext, intra_matrix, 648, 8);
FIELD(AVCodecContext, inter_matrix, 656, 8);
FIELD(AVCodecContext, stream_codec_tag, 664, 4);
FIELD(AVCodecContext, scenechange_threshold, 668, 4);
FIELD(AVCodecContext, lmin, 672, 4);
FIELD(AVCodecContext, lmax, 676, 4);
FIELD(AVCodecContext, palctrl, 680, 8);
FIELD(AVCodecContext, noise_reduction, 688, 4);
// noise_reduction ends at 692, so the callback is pushed to 696. The same rule moves execute from
// 732 to 736.
FIELD(AVCodecContext, reget_buffer, 696, 8);
FIELD(AVCodecContext, rc_initial_buffer_occupancy, 704, 4);
FIELD(AVCodecContext, inter_threshold, 708, 4);
FIELD(AVCodecContext, flags2, 712, 4);
FIELD(AVCodecContext, error_rate, 716, 4);
FIELD(AVCodecContext, antialias_algo, 720, 4);
FIELD(AVCodecContext, quantizer_noise_shaping, 724, 4);
FIELD(AVCodecContext, thread_count, 728, 4);
FIELD(AVCodecContext, execute, 736, 8);
FIELD(AVCodecContext, thread_opaque, 744, 8);
FIELD(AVCodecContext, me_threshold, 752, 4);
FIELD(AVCodecContext, mb_threshold, 756, 4);
FIELD(AVCodecContext, intra_dc_precision, 760, 4);
FIELD(AVCodecContext, nsse_weight, 764, 4);
FIELD(AVCodecContext, skip_top, 768, 4);
FIELD(AVCodecContext, skip_bottom, 772, 4);
FIELD(AVCodecContext, profile, 776, 4);
FIELD(AVCodecContext, level, 780, 4);
FIELD(AVCodecContext, lowres, 784, 4);
FIELD(AVCodecContext, coded_width, 788, 4);
FIELD(AVCodecContext, coded_height, 792, 4);
FIELD(AVCodecContext, frame_skip_threshold, 796, 4);
FIELD(AVCodecContext, frame_skip_factor, 800, 4);
FIELD(AVCodecContext, frame_skip_exp, 804, 4);
FIELD(AVCodecContext, frame_skip_cmp, 808, 4);
FIELD(AVCodecContext, border_masking, 812, 4);
FIELD(AVCodecContext, mb_lmin, 816, 4);
FIELD(AVCodecContext, mb_lmax, 820, 4);
FIELD(AVCodecContext, me_penalty_compensation, 824, 4);
FIELD(AVCodecContext, skip_loop_filter, 828, 4);
FIELD(AVCodecContext, skip_idct, 832, 4);
FIELD(AVCodecContext, skip_frame, 836, 4);
FIELD(AVCodecContext, bidir_refine, 840, 4);
FIELD(AVCodecContext, brd_scale, 844, 4);
FIELD(AVCodecContext, crf, 848, 4);
FIELD(AVCodecContext, cqp, 852, 4);
FIELD(AVCodecContext, keyint_min, 856, 4);
FIELD(AVCodecContext, refs, 860, 4);
FIELD(AVCodecContext, chromaoffset, 864, 4);
FIELD(AVCodecContext, bframebias, 868, 4);
FIELD(AVCodecContext, trellis, 872, 4);
FIELD(AVCodecContext, complexityblur, 876, 4);
FIELD(AVCodecContext, deblockalpha, 880, 4);
FIELD(AVCodecContext, deblockbeta, 884, 4);
FIELD(AVCodecContext, partitions, 888, 4);
FIELD(AVCodecContext, directpred, 892, 4);
FIELD(AVCodecContext, cutoff, 896, 4);
FIELD(AVCodecContext, scenechange_factor, 900, 4);
FIELD(AVCodecContext, mv0_threshold, 904, 4);
FIELD(AVCodecContext, b_sensitivity, 908, 4);
FIELD(AVCodecContext, compression_level, 912, 4);
FIELD(AVCodecContext, use_lpc, 916, 4);
FIELD(AVCodecContext, lpc_coeff_precision, 920, 4);
FIELD(AVCodecContext, min_prediction_order, 924, 4);
FIELD(AVCodecContext, max_prediction_order, 928, 4);
FIELD(AVCodecContext, prediction_order_method, 932, 4);
FIELD(AVCodecContext, min_partition_order, 936, 4);
FIELD(AVCodecContext, max_partition_order, 940, 4);
// The sixteen 4-byte fields after cutoff and its neighbours end exactly at 944, so this 64-bit
// value needs no padding in front.
FIELD(AVCodecContext, timecode_frame_start, 944, 8);
// The last field. The 4 bytes after it are tail padding that belongs to the record's 960.
FIELD(AVCodecContext, request_channels, 952, 4);

// AVFrame
FIELD(AVFrame, data, 0, 32);
// One 4-byte line size for each of the four 8-byte plane pointers in data, which is why this array
// is half as long as its neighbours.
FIELD(AVFrame, linesize, 32, 16);
FIELD(AVFrame, base, 48, 32);
FIELD(AVFrame, key_frame, 80, 4);
FIELD(AVFrame, pict_type, 84, 4);
FIELD(AVFrame, pts, 88, 8);
FIELD(AVFrame, coded_picture_number, 96, 4);
FIELD(AVFrame, display_picture_number, 100, 4);
FIELD(AVFrame, quality, 104, 4);
FIELD(AVFrame, age, 108, 4);
FIELD(AVFrame, reference, 112, 4);
// reference ends at 116, so the pointer starts at 120; mbskip_table is moved from 132 to 136 in
// the same way.
FIELD(AVFrame, qscale_table, 120, 8);
FIELD(AVFrame, qstride, 128, 4);
FIELD(AVFrame, mbskip_table, 136, 8);
// Two pointers, as with ref_index at the end of the record.
FIELD(AVFrame, motion_val, 144, 16);
FIELD(AVFrame, mb_type, 160, 8);
// A single byte. The pointer after it starts at 176, so the bytes from 169 to 175 are padding.
FIELD(AVFrame, motion_subsample_log2, 168, 1);
FIELD(AVFrame, opaque, 176, 8);
FIELD(AVFrame, error, 184, 32);
FIELD(AVFrame, type, 216, 4);
FIELD(AVFrame, repeat_pict, 220, 4);
FIELD(AVFrame, qscale_type, 224, 4);
FIELD(AVFrame, interlaced_frame, 228, 4);
FIELD(AVFrame, top_field_first, 232, 4);
// top_field_first ends at 236, and the pointer is aligned up to 240.
FIELD(AVFrame, pan_scan, 240, 8);
FIELD(AVFrame, palette_has_changed, 248, 4);
FIELD(AVFrame, buffer_hints, 252, 4);
FIELD(AVFrame, dct_coeff, 256, 8);
FIELD(AVFrame, ref_index, 264, 16);

// AVPacket
FIELD(AVPacket, pts, 0, 8);
FIELD(AVPacket, dts, 8, 8);
FIELD(AVPacket, data, 16, 8);
// From here four 4-byte fields fill 24 to 39 exactly, which leaves the destruct pointer aligned at
// 40 without padding.
FIELD(AVPacket, size, 24, 4);
FIELD(AVPacket, stream_index, 28, 4);
FIELD(AVPacket, flags, 32, 4);
FIELD(AVPacket, duration, 36, 4);
FIELD(AVPacket, destruct, 40, 8);
FIELD(AVPacket, priv, 48, 8);
FIELD(AVPacket, pos, 56, 8);

// AVProbeData
FIELD(AVProbeData, filename, 0, 8);
FIELD(AVProbeData, buf, 8, 8);
FIELD(AVProbeData, buf_size, 16, 4);

// AVFormatParameters
FIELD(AVFormatParameters, time_base, 0, 8);
FIELD(AVFormatParameters, sample_rate, 8, 4);
FIELD(AVFormatParameters, channels, 12, 4);
FIELD(AVFormatParameters, width, 16, 4);
FIELD(AVFormatParameters, height, 20, 4);
FIELD(AVFormatParameters, pix_fmt, 24, 4);
FIELD(AVFormatParameters, channel, 28, 4);
FIELD(AVFormatParameters, device, 32, 8);
FIELD(AVFormatParameters, standard, 40, 8);
// The 4 bytes from 48 to 51 are not listed because they hold bit-fields, which offsetof cannot
// reach. The test of the format parameter flags covers them.
FIELD(AVFormatParameters, video_codec_id, 52, 4);
FIELD(AVFormatParameters, audio_codec_id, 56, 4);

// ByteIOContext
FIELD(ByteIOContext, buffer, 0, 8);
FIELD(ByteIOContext, buffer_size, 8, 4);
// The 4-byte buffer_size ends at 12, so the pointer starts at 16.
FIELD(ByteIOContext, buf_ptr, 16, 8);
FIELD(ByteIOContext, buf_end, 24, 8);
FIELD(ByteIOContext, opaque, 32, 8);
FIELD(ByteIOContext, read_packet, 40, 8);
FIELD(ByteIOContext, write_packet, 48, 8);
FIELD(ByteIOContext, seek, 56, 8);
FIELD(ByteIOContext, pos, 64, 8);
FIELD(ByteIOContext, must_flush, 72, 4);
FIELD(ByteIOContext, eof_reached, 76, 4);
FIELD(ByteIOContext, write_flag, 80, 4);
FIELD(ByteIOContext, is_streamed, 84, 4);
FIELD(ByteIOContext, max_packet_size, 88, 4);
// An unsigned long, so it takes 8 bytes here and 4 on the 32-bit machines. max_packet_size ends at
// 92, which leaves 4 bytes of padding before it.
FIELD(ByteIOContext, checksum, 96, 8);
FIELD(ByteIOContext, checksum_ptr, 104, 8);
FIELD(ByteIOContext, update_checksum, 112, 8);
// Ends at 124; tail padding brings the record to the 128 bytes that AVFormatContext embeds.
FIELD(ByteIOContext, error, 120, 4);

// URLContext
FIELD(URLContext, prot, 0, 8);
FIELD(URLContext, flags, 8, 4);
FIELD(URLContext, is_streamed, 12, 4);
FIELD(URLContext, max_packet_size, 16, 4);
FIELD(URLContext, priv_data, 24, 8);
// The name begins at 32, inside the record and not at its end: sizeof is 40 because 7 bytes of
// padding follow the single declared character. Code that finds the name by adding sizeof to the
// record's address would miss it.
FIELD(URLContext, filename, 32, 1);

// URLProtocol
FIELD(URLProtocol, name, 0, 8);
FIELD(URLProtocol, url_open, 8, 8);
FIELD(URLProtocol, url_read, 16, 8);
FIELD(URLProtocol, url_write, 24, 8);
FIELD(URLProtocol, url_seek, 32, 8);
FIELD(URLProtocol, url_close, 40, 8);
FIELD(URLProtocol, next, 48, 8);

// AVInputFormat
FIELD(AVInputFormat, name, 0, 8);
FIELD(AVInputFormat, long_name, 8, 8);
FIELD(AVInputFormat, priv_data_size, 16, 4);
// priv_data_size ends at 20 and the callback is aligned to 24. The 4-byte flags and value further
// down each leave a similar 4-byte gap before the pointer that follows.
FIELD(AVInputFormat, read_probe, 24, 8);
FIELD(AVInputFormat, read_header, 32, 8);
FIELD(AVInputFormat, read_packet, 40, 8);
FIELD(AVInputFormat, read_close, 48, 8);
FIELD(AVInputFormat, read_seek, 56, 8);
FIELD(AVInputFormat, read_timestamp, 64, 8);
FIELD(AVInputFormat, flags, 72, 4);
FIELD(AVInputFormat, extensions, 80, 8);
FIELD(AVInputFormat, value, 88, 4);
FIELD(AVInputFormat, read_play, 96, 8);
FIELD(AVInputFormat, read_pause, 104, 8);
FIELD(AVInputFormat, codec_tag, 112, 8);
FIELD(AVInputFormat, next, 120, 8);

// AVCodec
FIELD(AVCodec, name, 0, 8);
FIELD(AVCodec, type, 8, 4);
FIELD(AVCodec, id, 12, 4);
FIELD(AVCodec, priv_data_size, 16, 4);
// Three 4-byte fields follow the name and end at 20, so the first callback starts at 24.
FIELD(AVCodec, init, 24, 8);
FIELD(AVCodec, encode, 32, 8);
FIELD(AVCodec, close, 40, 8);
FIELD(AVCodec, decode, 48, 8);
FIELD(AVCodec, capabilities, 56, 4);
FIELD(AVCodec, next, 64, 8);
FIELD(AVCodec, flush, 72, 8);
FIELD(AVCodec, supported_framerates, 80, 8);
FIELD(AVCodec, pix_fmts, 88, 8);

// AVRational
FIELD(AVRational, num, 0, 4);
FIELD(AVRational, den, 4, 4);

// AVIndexEntry
FIELD(AVIndexEntry, pos, 0, 8);
FIELD(AVIndexEntry, timestamp, 8, 8);
// The 4 bytes at 16 belong to the flags and size bit-fields, which have a run-time test of their
// own.
FIELD(AVIndexEntry, min_distance, 20, 4);

// AVPacketList
FIELD(AVPacketList, pkt, 0, 64);
FIELD(AVPacketList, next, 64, 8);

// AVClass
FIELD(AVClass, class_name, 0, 8);
FIELD(AVClass, item_name, 8, 8);
FIELD(AVClass, option, 16, 8);

// AVFrac
FIELD(AVFrac, val, 0, 8);
FIELD(AVFrac, num, 8, 8);
FIELD(AVFrac, den, 16, 8);
#elif LAYOUT_I386
// i386 (ILP32): pointers, long and enums of 4 bytes, int64_t aligned to 4
// inside records. The sizes of every record and the fields measured there.
#define RECORD_SIZE(record, size) static_assert(sizeof(record) == (size), #record " size")
// Equal to the codec_id offset checked below. No offset is given for the format parameter flags,
// since the test that would use it is not built on this machine.
constexpr size_t kCodecIdOffset = 228;

// 12 bytes less than on the 32-bit machines that align 64-bit integers to 8: 4 saved in the
// embedded I/O context, 4 before timestamp and 4 in the embedded packet.
RECORD_SIZE(AVFormatContext, 3972);
FIELD(AVFormatContext, av_class, 0, 4);
FIELD(AVFormatContext, iformat, 4, 4);
FIELD(AVFormatContext, oformat, 8, 4);
FIELD(AVFormatContext, priv_data, 12, 4);
// 76 bytes, the unpadded size of ByteIOContext here, so nb_streams follows at 92.
FIELD(AVFormatContext, pb, 16, 76);
FIELD(AVFormatContext, nb_streams, 92, 4);
// Twenty pointers of 4 bytes, the same MAX_STREAMS bound that gives 160 bytes on x86-64.
FIELD(AVFormatContext, streams, 96, 80);
FIELD(AVFormatContext, filename, 176, 1024);
FIELD(AVFormatContext, timestamp, 1200, 8);
FIELD(AVFormatContext, title, 1208, 512);
FIELD(AVFormatContext, author, 1720, 512);
FIELD(AVFormatContext, copyright, 2232, 512);
FIELD(AVFormatContext, comment, 2744, 512);
FIELD(AVFormatContext, album, 3256, 512);
FIELD(AVFormatContext, year, 3768, 4);
FIELD(AVFormatContext, track, 3772, 4);
FIELD(AVFormatContext, genre, 3776, 32);
FIELD(AVFormatContext, ctx_flags, 3808, 4);
// ctx_flags ends at 3812; the 4 bytes before this field are the packet_buffer pointer, not
// padding.
FIELD(AVFormatContext, start_time, 3816, 8);
FIELD(AVFormatContext, duration, 3824, 8);
FIELD(AVFormatContext, file_size, 3832, 8);
FIELD(AVFormatContext, bit_rate, 3840, 4);

RECORD_SIZE(AVStream, 192);
FIELD(AVStream, index, 0, 4);
FIELD(AVStream, id, 4, 4);
FIELD(AVStream, codec, 8, 4);
FIELD(AVStream, priv_data, 20, 4);
// Shows the 4-byte alignment at work. After priv_data come 8 bytes of first_dts and 4 of
// codec_info_nb_frames, ending at 36; the 24-byte pts starts right there and ends at 60. With
// 8-byte alignment it would start at 40 and push this field to 64.
FIELD(AVStream, time_base, 60, 8);
// Offset 84 is not a multiple of 8, which a 64-bit field can have here only because i386 aligns it
// to 4 inside records.
FIELD(AVStream, start_time, 84, 8);
FIELD(AVStream, duration, 92, 8);
FIELD(AVStream, need_parsing, 104, 4);
FIELD(AVStream, cur_dts, 112, 8);

// Eight bytes less than the 840 of the other 32-bit layout: the error array needs no 4 bytes of
// padding in front, and the end needs no 4 bytes of tail padding.
RECORD_SIZE(AVCodecContext, 832);
FIELD(AVCodecContext, bit_rate, 4, 4);
FIELD(AVCodecContext, sample_rate, 64, 4);
FIELD(AVCodecContext, channels, 68, 4);
FIELD(AVCodecContext, frame_size, 76, 4);
FIELD(AVCodecContext, codec, 132, 4);
FIELD(AVCodecContext, priv_data, 136, 4);
FIELD(AVCodecContext, codec_name, 192, 32);
FIELD(AVCodecContext, codec_type, 224, 4);
// The offset equals that of the other 32-bit layout, because no 64-bit integer comes before it and
// so the alignment rules cannot differ yet.
FIELD(AVCodecContext, codec_id, 228, 4);
FIELD(AVCodecContext, block_align, 272, 4);
FIELD(AVCodecContext, bits_per_sample, 392, 4);
FIELD(AVCodecContext, coded_frame, 408, 4);

// Also 8 bytes shorter than the other 32-bit layout, through the padding missing before the error
// array and at the end.
RECORD_SIZE(AVFrame, 192);
FIELD(AVFrame, key_frame, 48, 4);
FIELD(AVFrame, pts, 56, 8);

RECORD_SIZE(AVPacket, 52);
FIELD(AVPacket, pts, 0, 8);
FIELD(AVPacket, dts, 8, 8);
FIELD(AVPacket, data, 16, 4);
FIELD(AVPacket, size, 20, 4);
FIELD(AVPacket, stream_index, 24, 4);
FIELD(AVPacket, flags, 28, 4);
FIELD(AVPacket, duration, 32, 4);
FIELD(AVPacket, destruct, 36, 4);
FIELD(AVPacket, priv, 40, 4);
// priv ends at 44 and this 64-bit position follows at once, giving a record of 52 bytes. Where
// 64-bit integers are aligned to 8 it starts at 48 and the record has 56.
FIELD(AVPacket, pos, 44, 8);

RECORD_SIZE(AVProbeData, 12);
FIELD(AVProbeData, filename, 0, 4);
FIELD(AVProbeData, buf, 4, 4);
FIELD(AVProbeData, buf_size, 8, 4);

RECORD_SIZE(AVFormatParameters, 52);
FIELD(AVFormatParameters, time_base, 0, 8);
FIELD(AVFormatParameters, sample_rate, 8, 4);
FIELD(AVFormatParameters, channels, 12, 4);

// Sixteen fields of 4 bytes each, with no padding anywhere, make the 64.
RECORD_SIZE(AVInputFormat, 64);
FIELD(AVInputFormat, name, 0, 4);
FIELD(AVInputFormat, long_name, 4, 4);
FIELD(AVInputFormat, priv_data_size, 8, 4);
FIELD(AVInputFormat, read_probe, 12, 4);
FIELD(AVInputFormat, read_header, 16, 4);
FIELD(AVInputFormat, read_packet, 20, 4);
FIELD(AVInputFormat, read_close, 24, 4);
FIELD(AVInputFormat, read_seek, 28, 4);
FIELD(AVInputFormat, read_timestamp, 32, 4);
FIELD(AVInputFormat, flags, 36, 4);
FIELD(AVInputFormat, extensions, 40, 4);
FIELD(AVInputFormat, value, 44, 4);
FIELD(AVInputFormat, read_play, 48, 4);
FIELD(AVInputFormat, read_pause, 52, 4);
FIELD(AVInputFormat, codec_tag, 56, 4);
FIELD(AVInputFormat, next, 60, 4);

// The fields listed end at 44; the remaining 8 bytes are two more pointers, supported_framerates
// and pix_fmts.
RECORD_SIZE(AVCodec, 52);
FIELD(AVCodec, name, 0, 4);
FIELD(AVCodec, type, 4, 4);
FIELD(AVCodec, id, 8, 4);
FIELD(AVCodec, priv_data_size, 12, 4);
FIELD(AVCodec, init, 16, 4);
FIELD(AVCodec, encode, 20, 4);
FIELD(AVCodec, close, 24, 4);
FIELD(AVCodec, decode, 28, 4);
FIELD(AVCodec, capabilities, 32, 4);
FIELD(AVCodec, next, 36, 4);
FIELD(AVCodec, flush, 40, 4);

RECORD_SIZE(ByteIOContext, 76);
FIELD(ByteIOContext, buffer, 0, 4);
FIELD(ByteIOContext, buffer_size, 4, 4);
FIELD(ByteIOContext, buf_ptr, 8, 4);
FIELD(ByteIOContext, buf_end, 12, 4);
FIELD(ByteIOContext, opaque, 16, 4);
// The 12 bytes between opaque and this field are the three callbacks read_packet, write_packet and
// seek.
FIELD(ByteIOContext, pos, 32, 8);
FIELD(ByteIOContext, eof_reached, 44, 4);
FIELD(ByteIOContext, write_flag, 48, 4);
FIELD(ByteIOContext, is_streamed, 52, 4);
FIELD(ByteIOContext, max_packet_size, 56, 4);
// Ends at 76, which is also the record's size: with 4-byte alignment nothing has to be added.
FIELD(ByteIOContext, error, 72, 4);

// The one-character name ends at 21, and 3 bytes of padding round the record up to 24.
RECORD_SIZE(URLContext, 24);
FIELD(URLContext, prot, 0, 4);
FIELD(URLContext, flags, 4, 4);
FIELD(URLContext, is_streamed, 8, 4);
FIELD(URLContext, max_packet_size, 12, 4);
FIELD(URLContext, priv_data, 16, 4);
FIELD(URLContext, filename, 20, 1);

RECORD_SIZE(URLProtocol, 28);
FIELD(URLProtocol, name, 0, 4);
FIELD(URLProtocol, url_open, 4, 4);
FIELD(URLProtocol, url_read, 8, 4);
FIELD(URLProtocol, url_write, 12, 4);
FIELD(URLProtocol, url_seek, 16, 4);
FIELD(URLProtocol, url_close, 20, 4);
FIELD(URLProtocol, next, 24, 4);

RECORD_SIZE(AVRational, 8);
// File offsets stay 64 bits wide on this 32-bit machine. A 4-byte offset would shrink the position
// fields and change how seek callbacks receive their arguments.
static_assert(sizeof(offset_t) == 8, "offset_t size");
#elif LAYOUT_ILP32_ALIGN8
// 32-bit little-endian MIPS (o32) and ARM (EABI): pointers, long and enums of
// 4 bytes as on i386, but int64_t aligned to 8 inside records, so a record
// holding one is aligned to 8 and padded to a multiple of it. Every field of
// the x86-64 table, laid out by those rules.
constexpr size_t kCodecIdOffset = 228;
// Here `standard` is a 4-byte pointer at 36, so the bit-fields' unit begins at 40 and
// video_codec_id follows at 44.
constexpr size_t kFormatParameterFlagsOffset = 40;

RECORD(AVFormatContext, 3984, 8);
RECORD(AVStream, 208, 8);
// request_channels ends at 836, rounded up to 840 because the record holds 64-bit values.
RECORD(AVCodecContext, 840, 8);
RECORD(AVFrame, 200, 8);
RECORD(AVPacket, 56, 8);
RECORD(AVProbeData, 12, 4);
// No 64-bit integer occurs in this record, so it keeps 4-byte alignment and the same 52 bytes as
// on i386.
RECORD(AVFormatParameters, 52, 4);
// The last field ends at 76 and the 64-bit position raises the alignment to 8, so 4 bytes of tail
// padding are added. These are the bytes that make the embedded copy in AVFormatContext 80 and not
// 76.
RECORD(ByteIOContext, 80, 8);
RECORD(URLContext, 24, 4);
RECORD(URLProtocol, 28, 4);
RECORD(AVInputFormat, 64, 4);
RECORD(AVCodec, 52, 4);
RECORD(AVRational, 8, 4);
RECORD(AVIndexEntry, 24, 8);
// The packet's 56 bytes and a 4-byte link make 60, padded to 64 because the packet brings its
// 8-byte alignment along.
RECORD(AVPacketList, 64, 8);
RECORD(AVClass, 12, 4);
RECORD(AVFrac, 24, 8);

// AVFormatContext
FIELD(AVFormatContext, av_class, 0, 4);
FIELD(AVFormatContext, iformat, 4, 4);
FIELD(AVFormatContext, oformat, 8, 4);
FIELD(AVFormatContext, priv_data, 12, 4);
FIELD(AVFormatContext, pb, 16, 80);
FIELD(AVFormatContext, nb_streams, 96, 4);
// nb_streams ends at 100 and 4-byte pointers can start there, so the padding seen on x86-64
// disappears.
FIELD(AVFormatContext, streams, 100, 80);
FIELD(AVFormatContext, filename, 180, 1024);
// filename ends at 180 + 1024 = 1204, and the 64-bit timestamp is moved up to 1208.
FIELD(AVFormatContext, timestamp, 1208, 8);
FIELD(AVFormatContext, title, 1216, 512);
FIELD(AVFormatContext, author, 1728, 512);
FIELD(AVFormatContext, copyright, 2240, 512);
FIELD(AVFormatContext, comment, 2752, 512);
FIELD(AVFormatContext, album, 3264, 512);
FIELD(AVFormatContext, year, 3776, 4);
FIELD(AVFormatContext, track, 3780, 4);
FIELD(AVFormatContext, genre, 3784, 32);
FIELD(AVFormatContext, ctx_flags, 3816, 4);
FIELD(AVFormatContext, packet_buffer, 3820, 4);
// packet_buffer ends at 3824, already a multiple of 8, so no padding is needed here.
FIELD(AVFormatContext, start_time, 3824, 8);
FIELD(AVFormatContext, duration, 3832, 8);
FIELD(AVFormatContext, file_size, 3840, 8);
FIELD(AVFormatContext, bit_rate, 3848, 4);
FIELD(AVFormatContext, cur_st, 3852, 4);
FIELD(AVFormatContext, cur_ptr, 3856, 4);
FIELD(AVFormatContext, cur_len, 3860, 4);
// An embedded packet of 56 bytes, 4 more than on i386 because of the gap before its pos field.
FIELD(AVFormatContext, cur_pkt, 3864, 56);
FIELD(AVFormatContext, data_offset, 3920, 8);
FIELD(AVFormatContext, index_built, 3928, 4);
FIELD(AVFormatContext, mux_rate, 3932, 4);
FIELD(AVFormatContext, packet_size, 3936, 4);
FIELD(AVFormatContext, preload, 3940, 4);
FIELD(AVFormatContext, max_delay, 3944, 4);
FIELD(AVFormatContext, loop_output, 3948, 4);
FIELD(AVFormatContext, flags, 3952, 4);
FIELD(AVFormatContext, loop_input, 3956, 4);
FIELD(AVFormatContext, probesize, 3960, 4);
FIELD(AVFormatContext, max_analyze_duration, 3964, 4);
FIELD(AVFormatContext, key, 3968, 4);
FIELD(AVFormatContext, keylen, 3972, 4);
FIELD(AVFormatContext, nb_programs, 3976, 4);
FIELD(AVFormatContext, programs, 3980, 4);

// AVStream
FIELD(AVStream, index, 0, 4);
FIELD(AVStream, id, 4, 4);
FIELD(AVStream, codec, 8, 4);
// Starts at 12, not a multiple of 8: the fraction is made of 4-byte integers, so the stricter rule
// for 64-bit values does not touch it.
FIELD(AVStream, r_frame_rate, 12, 8);
FIELD(AVStream, priv_data, 20, 4);
FIELD(AVStream, first_dts, 24, 8);
FIELD(AVStream, codec_info_nb_frames, 32, 4);
// codec_info_nb_frames ends at 36, and the embedded AVFrac has to wait for 40.
FIELD(AVStream, pts, 40, 24);
FIELD(AVStream, time_base, 64, 8);
FIELD(AVStream, pts_wrap_bits, 72, 4);
FIELD(AVStream, stream_copy, 76, 4);
FIELD(AVStream, discard, 80, 4);
FIELD(AVStream, quality, 84, 4);
FIELD(AVStream, start_time, 88, 8);
FIELD(AVStream, duration, 96, 8);
FIELD(AVStream, language, 104, 4);
FIELD(AVStream, need_parsing, 108, 4);
FIELD(AVStream, parser, 112, 4);
// parser ends at 116, so 4 bytes of padding precede this timestamp. last_IP_pts and nb_frames are
// moved by the same rule, from 132 to 136 and from 156 to 160.
FIELD(AVStream, cur_dts, 120, 8);
FIELD(AVStream, last_IP_duration, 128, 4);
FIELD(AVStream, last_IP_pts, 136, 8);
FIELD(AVStream, index_entries, 144, 4);
FIELD(AVStream, nb_index_entries, 148, 4);
FIELD(AVStream, index_entries_allocated_size, 152, 4);
FIELD(AVStream, nb_frames, 160, 8);
FIELD(AVStream, pts_buffer, 168, 40);

// AVCodecContext
FIELD(AVCodecContext, av_class, 0, 4);
FIELD(AVCodecContext, bit_rate, 4, 4);
FIELD(AVCodecContext, bit_rate_tolerance, 8, 4);
FIELD(AVCodecContext, flags, 12, 4);
FIELD(AVCodecContext, sub_id, 16, 4);
FIELD(AVCodecContext, me_method, 20, 4);
FIELD(AVCodecContext, extradata, 24, 4);
FIELD(AVCodecContext, extradata_size, 28, 4);
FIELD(AVCodecContext, time_base, 32, 8);
FIELD(AVCodecContext, width, 40, 4);
FIELD(AVCodecContext, height, 44, 4);
FIELD(AVCodecContext, gop_size, 48, 4);
FIELD(AVCodecContext, pix_fmt, 52, 4);
FIELD(AVCodecContext, rate_emu, 56, 4);
FIELD(AVCodecContext, draw_horiz_band, 60, 4);
FIELD(AVCodecContext, sample_rate, 64, 4);
FIELD(AVCodecContext, channels, 68, 4);
FIELD(AVCodecContext, sample_fmt, 72, 4);
FIELD(AVCodecContext, frame_size, 76, 4);
FIELD(AVCodecContext, frame_number, 80, 4);
FIELD(AVCodecContext, real_pict_num, 84, 4);
FIELD(AVCodecContext, delay, 88, 4);
FIELD(AVCodecContext, qcompress, 92, 4);
FIELD(AVCodecContext, qblur, 96, 4);
FIELD(AVCodecContext, qmin, 100, 4);
FIELD(AVCodecContext, qmax, 104, 4);
FIELD(AVCodecContext, max_qdiff, 108, 4);
FIELD(AVCodecContext, max_b_frames, 112, 4);
FIELD(AVCodecContext, b_quant_factor, 116, 4);
FIELD(AVCodecContext, rc_strategy, 120, 4);
FIELD(AVCodecContext, b_frame_strategy, 124, 4);
FIELD(AVCodecContext, hurry_up, 128, 4);
FIELD(AVCodecContext, codec, 132, 4);
FIELD(AVCodecContext, priv_data, 136, 4);
FIELD(AVCodecContext, rtp_mode, 140, 4);
FIELD(AVCodecContext, rtp_payload_size, 144, 4);
FIELD(AVCodecContext, rtp_callback, 148, 4);
FIELD(AVCodecContext, mv_bits, 152, 4);
FIELD(AVCodecContext, header_bits, 156, 4);
FIELD(AVCodecContext, i_tex_bits, 160, 4);
FIELD(AVCodecContext, p_tex_bits, 164, 4);
FIELD(AVCodecContext, i_count, 168, 4);
FIELD(AVCodecContext, p_count, 172, 4);
FIELD(AVCodecContext, skip_count, 176, 4);
FIELD(AVCodecContext, misc_bits, 180, 4);
FIELD(AVCodecContext, frame_bits, 184, 4);
FIELD(AVCodecContext, opaque, 188, 4);
FIELD(AVCodecContext, codec_name, 192, 32);
FIELD(AVCodecContext, codec_type, 224, 4);
// Must stay equal to kCodecIdOffset, which the private-id test uses to look at the raw bytes.
FIELD(AVCodecContext, codec_id, 228, 4);
FIELD(AVCodecContext, codec_tag, 232, 4);
FIELD(AVCodecContext, workaround_bugs, 236, 4);
FIELD(AVCodecContext, luma_elim_threshold, 240, 4);
FIELD(AVCodecContext, chroma_elim_threshold, 244, 4);
FIELD(AVCodecContext, strict_std_compliance, 248, 4);
FIELD(AVCodecContext, b_quant_offset, 252, 4);
FIELD(AVCodecContext, error_resilience, 256, 4);
FIELD(AVCodecContext, get_buffer, 260, 4);
FIELD(AVCodecContext, release_buffer, 264, 4);
FIELD(AVCodecContext, has_b_frames, 268, 4);
FIELD(AVCodecContext, block_align, 272, 4);
FIELD(AVCodecContext, parse_only, 276, 4);
FIELD(AVCodecContext, mpeg_quant, 280, 4);
FIELD(AVCodecContext, stats_out, 284, 4);
FIELD(AVCodecContext, stats_in, 288, 4);
FIELD(AVCodecContext, rc_qsquish, 292, 4);
FIELD(AVCodecContext, rc_qmod_amp, 296, 4);
FIELD(AVCodecContext, rc_qmod_freq, 300, 4);
FIELD(AVCodecContext, rc_override, 304, 4);
FIELD(AVCodecContext, rc_override_count, 308, 4);
FIELD(AVCodecContext, rc_eq, 312, 4);
FIELD(AVCodecContext, rc_max_rate, 316, 4);
FIELD(AVCodecContext, rc_min_rate, 320, 4);
FIELD(AVCodecContext, rc_buffer_size, 324, 4);
FIELD(AVCodecContext, rc_buffer_aggressivity, 328, 4);
FIELD(AVCodecContext, i_quant_factor, 332, 4);
FIELD(AVCodecContext, i_quant_offset, 336, 4);
FIELD(AVCodecContext, rc_initial_cplx, 340, 4);
FIELD(AVCodecContext, dct_algo, 344, 4);
FIELD(AVCodecContext, lumi_masking, 348, 4);
FIELD(AVCodecContext, temporal_cplx_masking, 352, 4);
FIELD(AVCodecContext, spatial_cplx_masking, 356, 4);
FIELD(AVCodecContext, p_masking, 360, 4);
FIELD(AVCodecContext, dark_masking, 364, 4);
FIELD(AVCodecContext, unused, 368, 4);
FIELD(AVCodecContext, idct_algo, 372, 4);
FIELD(AVCodecContext, slice_count, 376, 4);
FIELD(AVCodecContext, slice_offset, 380, 4);
FIELD(AVCodecContext, error_concealment, 384, 4);
FIELD(AVCodecContext, dsp_mask, 388, 4);
FIELD(AVCodecContext, bits_per_sample, 392, 4);
FIELD(AVCodecContext, prediction_method, 396, 4);
FIELD(AVCodecContext, sample_aspect_ratio, 400, 8);
FIELD(AVCodecContext, coded_frame, 408, 4);
FIELD(AVCodecContext, debug, 412, 4);
FIELD(AVCodecContext, debug_mv, 416, 4);
// The first place where this record departs from i386: debug_mv ends at 420, but the 8-byte values
// of the array have to start at 424.
FIELD(AVCodecContext, error, 424, 32);
FIELD(AVCodecContext, mb_qmin, 456, 4);
FIELD(AVCodecContext, mb_qmax, 460, 4);
FIELD(AVCodecContext, me_cmp, 464, 4);
FIELD(AVCodecContext, me_sub_cmp, 468, 4);
FIELD(AVCodecContext, mb_cmp, 472, 4);
FIELD(AVCodecContext, ildct_cmp, 476, 4);
FIELD(AVCodecContext, dia_size, 480, 4);
FIELD(AVCodecContext, last_predictor_count, 484, 4);
FIELD(AVCodecContext, pre_me, 488, 4);
FIELD(AVCodecContext, me_pre_cmp, 492, 4);
FIELD(AVCodecContext, pre_dia_size, 496, 4);
FIELD(AVCodecContext, me_subpel_quality, 500, 4);
FIELD(AVCodecContext, get_format, 504, 4);
FIELD(AVCodecContext, dtg_active_format, 508, 4);
FIELD(AVCodecContext, me_range, 512, 4);
FIELD(AVCodecContext, intra_quant_bias, 516, 4);
FIELD(AVCodecContext, inter_quant_bias, 520, 4);
FIELD(AVCodecContext, color_table_id, 524, 4);
FIELD(AVCodecContext, internal_buffer_count, 528, 4);
FIELD(AVCodecContext, internal_buffer, 532, 4);
FIELD(AVCodecContext, global_quality, 536, 4);
FIELD(AVCodecContext, coder_type, 540, 4);
FIELD(AVCodecContext, context_model, 544, 4);
FIELD(AVCodecContext, slice_flags, 548, 4);
FIELD(AVCodecContext, xvmc_acceleration, 552, 4);
FIELD(AVCodecContext, mb_decision, 556, 4);
FIELD(AVCodecContext, intra_matrix, 560, 4);
FIELD(AVCodecContext, inter_matrix, 564, 4);
FIELD(AVCodecContext, stream_codec_tag, 568, 4);
FIELD(AVCodecContext, scenechange_threshold, 572, 4);
FIELD(AVCodecContext, lmin, 576, 4);
FIELD(AVCodecContext, lmax, 580, 4);
FIELD(AVCodecContext, palctrl, 584, 4);
FIELD(AVCodecContext, noise_reduction, 588, 4);
FIELD(AVCodecContext, reget_buffer, 592, 4);
FIELD(AVCodecContext, rc_initial_buffer_occupancy, 596, 4);
FIELD(AVCodecContext, inter_threshold, 600, 4);
FIELD(AVCodecContext, flags2, 604, 4);
FIELD(AVCodecContext, error_rate, 608, 4);
FIELD(AVCodecContext, antialias_algo, 612, 4);
FIELD(AVCodecContext, quantizer_noise_shaping, 616, 4);
FIELD(AVCodecContext, thread_count, 620, 4);
FIELD(AVCodecContext, execute, 624, 4);
FIELD(AVCodecContext, thread_opaque, 628, 4);
FIELD(AVCodecContext, me_threshold, 632, 4);
FIELD(AVCodecContext, mb_threshold, 636, 4);
FIELD(AVCodecContext, intra_dc_precision, 640, 4);
FIELD(AVCodecContext, nsse_weight, 644, 4);
FIELD(AVCodecContext, skip_top, 648, 4);
FIELD(AVCodecContext, skip_bottom, 652, 4);
FIELD(AVCodecContext, profile, 656, 4);
FIELD(AVCodecContext, level, 660, 4);
FIELD(AVCodecContext, lowres, 664, 4);
FIELD(AVCodecContext, coded_width, 668, 4);
FIELD(AVCodecContext, coded_height, 672, 4);
FIELD(AVCodecContext, frame_skip_threshold, 676, 4);
FIELD(AVCodecContext, frame_skip_factor, 680, 4);
FIELD(AVCodecContext, frame_skip_exp, 684, 4);
FIELD(AVCodecContext, frame_skip_cmp, 688, 4);
FIELD(AVCodecContext, border_masking, 692, 4);
FIELD(AVCodecContext, mb_lmin, 696, 4);
FIELD(AVCodecContext, mb_lmax, 700, 4);
FIELD(AVCodecContext, me_penalty_compensation, 704, 4);
FIELD(AVCodecContext, skip_loop_filter, 708, 4);
FIELD(AVCodecContext, skip_idct, 712, 4);
FIELD(AVCodecContext, skip_frame, 716, 4);
FIELD(AVCodecContext, bidir_refine, 720, 4);
FIELD(AVCodecContext, brd_scale, 724, 4);
FIELD(AVCodecContext, crf, 728, 4);
FIELD(AVCodecContext, cqp, 732, 4);
FIELD(AVCodecContext, keyint_min, 736, 4);
FIELD(AVCodecContext, refs, 740, 4);
FIELD(AVCodecContext, chromaoffset, 744, 4);
FIELD(AVCodecContext, bframebias, 748, 4);
FIELD(AVCodecContext, trellis, 752, 4);
FIELD(AVCodecContext, complexityblur, 756, 4);
FIELD(AVCodecContext, deblockalpha, 760, 4);
FIELD(AVCodecContext, deblockbeta, 764, 4);
FIELD(AVCodecContext, partitions, 768, 4);
FIELD(AVCodecContext, directpred, 772, 4);
FIELD(AVCodecContext, cutoff, 776, 4);
FIELD(AVCodecContext, scenechange_factor, 780, 4);
FIELD(AVCodecContext, mv0_threshold, 784, 4);
FIELD(AVCodecContext, b_sensitivity, 788, 4);
FIELD(AVCodecContext, compression_level, 792, 4);
FIELD(AVCodecContext, use_lpc, 796, 4);
FIELD(AVCodecContext, lpc_coeff_precision, 800, 4);
FIELD(AVCodecContext, min_prediction_order, 804, 4);
FIELD(AVCodecContext, max_prediction_order, 808, 4);
FIELD(AVCodecContext, prediction_order_method, 812, 4);
FIELD(AVCodecContext, min_partition_order, 816, 4);
FIELD(AVCodecContext, max_partition_order, 820, 4);
// max_partition_order ends at 824, a multiple of 8, so the value fits without a gap.
FIELD(AVCodecContext, timecode_frame_start, 824, 8);
FIELD(AVCodecContext, request_channels, 832, 4);

// AVFrame
FIELD(AVFrame, data, 0, 16);
FIELD(AVFrame, linesize, 16, 16);
FIELD(AVFrame, base, 32, 16);
FIELD(AVFrame, key_frame, 48, 4);
FIELD(AVFrame, pict_type, 52, 4);
FIELD(AVFrame, pts, 56, 8);
FIELD(AVFrame, coded_picture_number, 64, 4);
FIELD(AVFrame, display_picture_number, 68, 4);
FIELD(AVFrame, quality, 72, 4);
FIELD(AVFrame, age, 76, 4);
FIELD(AVFrame, reference, 80, 4);
FIELD(AVFrame, qscale_table, 84, 4);
FIELD(AVFrame, qstride, 88, 4);
FIELD(AVFrame, mbskip_table, 92, 4);
FIELD(AVFrame, motion_val, 96, 8);
FIELD(AVFrame, mb_type, 104, 4);
FIELD(AVFrame, motion_subsample_log2, 108, 1);
FIELD(AVFrame, opaque, 112, 4);
// opaque ends at 116, and the array of 8-byte values starts at 120. Everything after it lies 4
// bytes further on than on i386.
FIELD(AVFrame, error, 120, 32);
FIELD(AVFrame, type, 152, 4);
FIELD(AVFrame, repeat_pict, 156, 4);
FIELD(AVFrame, qscale_type, 160, 4);
FIELD(AVFrame, interlaced_frame, 164, 4);
FIELD(AVFrame, top_field_first, 168, 4);
FIELD(AVFrame, pan_scan, 172, 4);
FIELD(AVFrame, palette_has_changed, 176, 4);
FIELD(AVFrame, buffer_hints, 180, 4);
FIELD(AVFrame, dct_coeff, 184, 4);
// Two 4-byte pointers end at 196; the record is then padded to 200.
FIELD(AVFrame, ref_index, 188, 8);

// AVPacket
FIELD(AVPacket, pts, 0, 8);
FIELD(AVPacket, dts, 8, 8);
FIELD(AVPacket, data, 16, 4);
FIELD(AVPacket, size, 20, 4);
FIELD(AVPacket, stream_index, 24, 4);
FIELD(AVPacket, flags, 28, 4);
FIELD(AVPacket, duration, 32, 4);
FIELD(AVPacket, destruct, 36, 4);
FIELD(AVPacket, priv, 40, 4);
// priv ends at 44, so 4 bytes are skipped before the 64-bit position. This gap is the whole
// difference between the 56-byte packet here and the 52-byte one on i386.
FIELD(AVPacket, pos, 48, 8);

// AVProbeData
FIELD(AVProbeData, filename, 0, 4);
FIELD(AVProbeData, buf, 4, 4);
FIELD(AVProbeData, buf_size, 8, 4);

// AVFormatParameters
FIELD(AVFormatParameters, time_base, 0, 8);
FIELD(AVFormatParameters, sample_rate, 8, 4);
FIELD(AVFormatParameters, channels, 12, 4);
FIELD(AVFormatParameters, width, 16, 4);
FIELD(AVFormatParameters, height, 20, 4);
FIELD(AVFormatParameters, pix_fmt, 24, 4);
FIELD(AVFormatParameters, channel, 28, 4);
FIELD(AVFormatParameters, device, 32, 4);
FIELD(AVFormatParameters, standard, 36, 4);
// The unlisted bytes from 40 to 43 are the bit-fields' unit, checked when the tests run.
FIELD(AVFormatParameters, video_codec_id, 44, 4);
FIELD(AVFormatParameters, audio_codec_id, 48, 4);

// ByteIOContext
FIELD(ByteIOContext, buffer, 0, 4);
FIELD(ByteIOContext, buffer_size, 4, 4);
FIELD(ByteIOContext, buf_ptr, 8, 4);
FIELD(ByteIOContext, buf_end, 12, 4);
FIELD(ByteIOContext, opaque, 16, 4);
FIELD(ByteIOContext, read_packet, 20, 4);
FIELD(ByteIOContext, write_packet, 24, 4);
FIELD(ByteIOContext, seek, 28, 4);
FIELD(ByteIOContext, pos, 32, 8);
FIELD(ByteIOContext, must_flush, 40, 4);
FIELD(ByteIOContext, eof_reached, 44, 4);
FIELD(ByteIOContext, write_flag, 48, 4);
FIELD(ByteIOContext, is_streamed, 52, 4);
FIELD(ByteIOContext, max_packet_size, 56, 4);
// An unsigned long of 4 bytes on this machine, so this and the two pointers after it are packed
// without gaps up to error at 72.
FIELD(ByteIOContext, checksum, 60, 4);
FIELD(ByteIOContext, checksum_ptr, 64, 4);
FIELD(ByteIOContext, update_checksum, 68, 4);
FIELD(ByteIOContext, error, 72, 4);

// URLContext
FIELD(URLContext, prot, 0, 4);
FIELD(URLContext, flags, 4, 4);
FIELD(URLContext, is_streamed, 8, 4);
FIELD(URLContext, max_packet_size, 12, 4);
FIELD(URLContext, priv_data, 16, 4);
FIELD(URLContext, filename, 20, 1);

// URLProtocol
FIELD(URLProtocol, name, 0, 4);
FIELD(URLProtocol, url_open, 4, 4);
FIELD(URLProtocol, url_read, 8, 4);
FIELD(URLProtocol, url_write, 12, 4);
FIELD(URLProtocol, url_seek, 16, 4);
FIELD(URLProtocol, url_close, 20, 4);
FIELD(URLProtocol, next, 24, 4);

// AVInputFormat
FIELD(AVInputFormat, name, 0, 4);
FIELD(AVInputFormat, long_name, 4, 4);
FIELD(AVInputFormat, priv_data_size, 8, 4);
FIELD(AVInputFormat, read_probe, 12, 4);
FIELD(AVInputFormat, read_header, 16, 4);
FIELD(AVInputFormat, read_packet, 20, 4);
FIELD(AVInputFormat, read_close, 24, 4);
FIELD(AVInputFormat, read_seek, 28, 4);
FIELD(AVInputFormat, read_timestamp, 32, 4);
FIELD(AVInputFormat, flags, 36, 4);
FIELD(AVInputFormat, extensions, 40, 4);
FIELD(AVInputFormat, value, 44, 4);
FIELD(AVInputFormat, read_play, 48, 4);
FIELD(AVInputFormat, read_pause, 52, 4);
FIELD(AVInputFormat, codec_tag, 56, 4);
FIELD(AVInputFormat, next, 60, 4);

// AVCodec
FIELD(AVCodec, name, 0, 4);
FIELD(AVCodec, type, 4, 4);
FIELD(AVCodec, id, 8, 4);
FIELD(AVCodec, priv_data_size, 12, 4);
FIELD(AVCodec, init, 16, 4);
FIELD(AVCodec, encode, 20, 4);
FIELD(AVCodec, close, 24, 4);
FIELD(AVCodec, decode, 28, 4);
FIELD(AVCodec, capabilities, 32, 4);
FIELD(AVCodec, next, 36, 4);
FIELD(AVCodec, flush, 40, 4);
FIELD(AVCodec, supported_framerates, 44, 4);
FIELD(AVCodec, pix_fmts, 48, 4);

// AVRational
FIELD(AVRational, num, 0, 4);
FIELD(AVRational, den, 4, 4);

// AVIndexEntry
FIELD(AVIndexEntry, pos, 0, 8);
FIELD(AVIndexEntry, timestamp, 8, 8);
FIELD(AVIndexEntry, min_distance, 20, 4);

// AVPacketList
FIELD(AVPacketList, pkt, 0, 56);
// Follows the 56-byte packet; 4 bytes of tail padding come after it.
FIELD(AVPacketList, next, 56, 4);

// AVClass
FIELD(AVClass, class_name, 0, 4);
FIELD(AVClass, item_name, 4, 4);
FIELD(AVClass, option, 8, 4);

// AVFrac
FIELD(AVFrac, val, 0, 8);
FIELD(AVFrac, num, 8, 8);
FIELD(AVFrac, den, 16, 8);
#endif

// Enumerations: every one is 4 bytes; CodecID and AVStreamParseType have no
// negative values and so are unsigned, the others are signed.
static_assert(std::is_same<std::underlying_type_t<CodecID>, unsigned int>::value, "CodecID is unsigned int");
// C++ leaves the underlying type of a plain enum to the compiler, within limits. Adding one
// negative enumerator would turn it signed and change how its values compare and convert, though
// its size would stay the same.
static_assert(std::is_same<std::underlying_type_t<AVStreamParseType>, unsigned int>::value,
              "AVStreamParseType is unsigned int");
// CODEC_TYPE_UNKNOWN is -1, and that one value makes the whole enumeration signed. The other three
// signed enumerations also hold a negative value: SAMPLE_FMT_NONE, AVDISCARD_NONE and
// PIX_FMT_NONE.
static_assert(std::is_same<std::underlying_type_t<CodecType>, int>::value, "CodecType is int");
static_assert(std::is_same<std::underlying_type_t<SampleFormat>, int>::value, "SampleFormat is int");
static_assert(std::is_same<std::underlying_type_t<AVDiscard>, int>::value, "AVDiscard is int");
static_assert(std::is_same<std::underlying_type_t<PixelFormat>, int>::value, "PixelFormat is int");
// The record tables count these types as 4-byte fields, so a compiler option that shrinks enums to
// the smallest fitting type would break the layouts; this names the cause directly.
static_assert(sizeof(CodecID) == 4 && sizeof(CodecType) == 4 && sizeof(SampleFormat) == 4 &&
                  sizeof(AVDiscard) == 4 && sizeof(AVStreamParseType) == 4 && sizeof(PixelFormat) == 4,
              "enums are 4 bytes");

// The message is the name as written, since # does not expand its argument: a failing
// AVERROR(EPIPE) is reported under that spelling, not as a number. Values of the unsigned
// enumerations are given with a u suffix so that both sides of the comparison are unsigned.
#define VALUE(name, value) static_assert((name) == (value), #name)

VALUE(CODEC_TYPE_UNKNOWN, -1);
VALUE(CODEC_TYPE_VIDEO, 0);
VALUE(CODEC_TYPE_AUDIO, 1);
VALUE(CODEC_TYPE_DATA, 2);
VALUE(CODEC_TYPE_SUBTITLE, 3);
// Equal to the number of real types, 0 to 3. A type added before it would raise it, so this also
// guards the length of the list.
VALUE(CODEC_TYPE_NB, 4);

// The ids lie in blocks starting at 0x10000, 0x15000 and 0x20000. Not every id is listed, but one
// deep in a block guards those before it wherever they are simply counted up: an entry inserted
// early in the 0x15000 block would push CODEC_ID_FLAC from 0x1500F to 0x15010.
VALUE(CODEC_ID_NONE, 0u);
VALUE(CODEC_ID_PCM_S16LE, 0x10000u);
VALUE(CODEC_ID_PCM_S16BE, 0x10001u);
VALUE(CODEC_ID_PCM_S8, 0x10004u);
VALUE(CODEC_ID_PCM_U8, 0x10005u);
VALUE(CODEC_ID_MP2, 0x15000u);
VALUE(CODEC_ID_MP3, 0x15001u);
VALUE(CODEC_ID_AAC, 0x15002u);
VALUE(CODEC_ID_AC3, 0x15004u);
VALUE(CODEC_ID_VORBIS, 0x15006u);
VALUE(CODEC_ID_FLAC, 0x1500Fu);
VALUE(CODEC_ID_MPEG2TS, 0x20000u);
// The macros after the enumeration.
VALUE(CODEC_ID_MPEG4AAC, 0x15002u);
// The same number as CODEC_ID_MP3, so the two names cannot be told apart once compiled and cannot
// both be cases of one switch.
VALUE(CODEC_ID_MP3LAME, 0x15001u);

// The order matters as well as the names: SAMPLE_FMT_S24 takes 2, so S32 is 3 and FLT is 4.
// Dropping S24 would silently turn S32 into 2 and make the two sides of the interface disagree
// about sample width.
VALUE(SAMPLE_FMT_NONE, -1);
VALUE(SAMPLE_FMT_U8, 0);
VALUE(SAMPLE_FMT_S16, 1);
VALUE(SAMPLE_FMT_S24, 2);
VALUE(SAMPLE_FMT_S32, 3);
VALUE(SAMPLE_FMT_FLT, 4);

VALUE(AVSTREAM_PARSE_NONE, 0u);
VALUE(AVSTREAM_PARSE_FULL, 1u);
VALUE(AVSTREAM_PARSE_HEADERS, 2u);
VALUE(AVSTREAM_PARSE_TIMESTAMPS, 3u);

// The levels rise from NONE to ALL, so code can compare them with < and >=. The default is 0,
// which is what a record cleared to zeros gets.
VALUE(AVDISCARD_NONE, -16);
VALUE(AVDISCARD_DEFAULT, 0);
VALUE(AVDISCARD_NONREF, 8);
VALUE(AVDISCARD_BIDIR, 16);
VALUE(AVDISCARD_NONKEY, 32);
VALUE(AVDISCARD_ALL, 48);

VALUE(PIX_FMT_NONE, -1);

// Error codes: negated Linux errno values (errno.h comes before the headers).
// The low numbers are the same on every Linux machine; MIPS numbers EILSEQ
// and ENOSYS apart from x86 (88 and 89 against 84 and 38), and its real
// libraries return its own.
VALUE(AVERROR_UNKNOWN, -22);
VALUE(AVERROR_IO, -5);
VALUE(AVERROR_NUMEXPECTED, -33);
// Shares -22 with AVERROR_UNKNOWN, so a caller that gets this number cannot tell which of the two
// was meant.
VALUE(AVERROR_INVALIDDATA, -22);
VALUE(AVERROR_NOMEM, -12);
// Written with the machine's own constant because the number differs: -84 on x86, -88 on MIPS.
// AVERROR_NOTSUPP below is written that way for the same reason.
VALUE(AVERROR_NOFMT, -EILSEQ);
VALUE(AVERROR_NOTSUPP, -ENOSYS);
VALUE(AVERROR_NOENT, -2);
// Far outside the range of errno values, so it cannot be confused with a negated system error.
VALUE(AVERROR_PATCHWELCOME, -1163346256);
// Checks the macro itself: it takes a positive errno value and negates it, so EPIPE (32) becomes
// -32.
VALUE(AVERROR(EPIPE), -32);
VALUE(AVERROR(EAGAIN), -11);

// These are plain numbers, not bits: read-only is 0 and cannot be found with a mask, and
// read-write is 2, not the two others combined.
VALUE(URL_RDONLY, 0);
VALUE(URL_WRONLY, 1);
VALUE(URL_RDWR, 2);
// Clear of the standard seek origins 0, 1 and 2, so one argument of a seek callback can carry
// either an origin or this request for the size.
VALUE(AVSEEK_SIZE, 0x10000);
// The three seek flags are separate bits and can be combined: backward and any together give 5.
VALUE(AVSEEK_FLAG_BACKWARD, 1);
VALUE(AVSEEK_FLAG_BYTE, 2);
VALUE(AVSEEK_FLAG_ANY, 4);
VALUE(URL_EOF, -1);
// The exact type is compared, not just the width. On x86-64 long and long long are both 8 bytes
// but distinct types, and callbacks declared with the wrong one would not match in C++.
static_assert(std::is_same<offset_t, int64_t>::value, "offset_t is int64_t");

VALUE(AV_TIME_BASE, 1000000);
// The smallest 64-bit number marks a missing timestamp. It has to be tested for by equality before
// any arithmetic: negating it or subtracting from it overflows.
VALUE(AV_NOPTS_VALUE, INT64_MIN);
VALUE(AVPROBE_SCORE_MAX, 100);
VALUE(AVPROBE_PADDING_SIZE, 32);
VALUE(AVCODEC_MAX_AUDIO_FRAME_SIZE, 192000);
VALUE(FF_INPUT_BUFFER_PADDING_SIZE, 8);
VALUE(FF_MIN_BUFFER_SIZE, 16384);
// Fixes the length of the streams array in AVFormatContext: 20 pointers give the 160 bytes of the
// x86-64 table and the 80 of the 32-bit ones.
VALUE(MAX_STREAMS, 20);
// The pts_buffer array in AVStream has one element more than this: 5 values of 8 bytes, 40 in all.
VALUE(MAX_REORDER_DELAY, 4);
VALUE(PKT_FLAG_KEY, 1);
// Has to fit in the 2-bit flags field of AVIndexEntry; the test of that field stores this value.
VALUE(AVINDEX_KEYFRAME, 1);

// Format flags are single bits meant to be combined in one word. The values 0x0004 and 0x0010 do
// not occur here, so the list cannot be rebuilt by counting upwards.
VALUE(AVFMT_NOFILE, 0x0001);
VALUE(AVFMT_NEEDNUMBER, 0x0002);
VALUE(AVFMT_SHOW_IDS, 0x0008);
VALUE(AVFMT_RAWPICTURE, 0x0020);
VALUE(AVFMT_GLOBALHEADER, 0x0040);
VALUE(AVFMT_NOTIMESTAMPS, 0x0080);
VALUE(AVFMT_GENERIC_INDEX, 0x0100);
// Belongs to another set of flags, although its value equals that of AVFMT_NOFILE; the same number
// means something else depending on the field that holds it.
VALUE(AVFMTCTX_NOHEADER, 0x0001);
VALUE(AVFMT_FLAG_GENPTS, 1);
VALUE(AVFMT_FLAG_IGNIDX, 2);
VALUE(AVFMT_FLAG_NONBLOCK, 4);
VALUE(CODEC_CAP_DRAW_HORIZ_BAND, 0x0001);
VALUE(CODEC_CAP_DR1, 0x0002);
VALUE(CODEC_CAP_PARSE_ONLY, 0x0004);
VALUE(CODEC_CAP_TRUNCATED, 0x0008);
VALUE(CODEC_CAP_HWACCEL, 0x0010);
VALUE(CODEC_CAP_DELAY, 0x0020);
VALUE(CODEC_CAP_SMALL_LAST_FRAME, 0x0040);
// Levels grow with verbosity, and QUIET lies below ERROR (0), so a threshold of -1 lets no listed
// level through.
VALUE(AV_LOG_QUIET, -1);
VALUE(AV_LOG_ERROR, 0);
VALUE(AV_LOG_INFO, 1);
VALUE(AV_LOG_DEBUG, 2);
VALUE(AV_ROUND_ZERO, 0);
VALUE(AV_ROUND_INF, 1);
VALUE(AV_ROUND_DOWN, 2);
VALUE(AV_ROUND_UP, 3);
// The value 4 is skipped: rounding to nearest is 5, not the next number after AV_ROUND_UP.
VALUE(AV_ROUND_NEAR_INF, 5);

// The version is packed as major << 16 | minor << 8 | micro. For 51.14.0 that is 3342336 + 3584 +
// 0 = 3345920; 51.44.0 and 49.5.0 give the two numbers below in the same way.
VALUE(LIBAVFORMAT_VERSION_INT, 3345920);
VALUE(LIBAVCODEC_VERSION_INT, 3353600);
VALUE(LIBAVUTIL_VERSION_INT, 3212544);

#if LAYOUT_X86_64 || LAYOUT_I386 || LAYOUT_ILP32_ALIGN8
// Reads 4 raw bytes of a record as a number, so tests can see bits that no field name reaches. The
// caller must keep offset + 4 within the record; nothing is checked here. The result is in the
// machine's byte order, which is little-endian on the machines this is built for, so bit 0 is the
// lowest bit of the first byte.
uint32_t unit_at(const void *record, size_t offset)
{
    uint32_t unit;
    // Copying the bytes avoids reading the record through a pointer of an unrelated type, which
    // C++ does not allow, and works at any alignment.
    memcpy(&unit, static_cast<const unsigned char *>(record) + offset, sizeof unit);
    return unit;
}
#endif

#if LAYOUT_X86_64 || LAYOUT_ILP32_ALIGN8
// The bit-fields cannot be reached by offsetof: each is set alone and found
// at its bit of the 4-byte unit, reading back as -1 (signed 1-bit fields).
// The flags' unit follows `standard` (offset 48 on x86-64, 40 on mipsel and
// armhf).

TEST(AbiLayout, FormatParameterFlagsShareTheUnitAfterStandard)
{
    // A bit-field has no address and cannot be named by a pointer to member, so each flag is
    // reached through a pair of functions. The lambdas in the table capture nothing, which is what
    // lets them convert to plain function pointers.
    struct Flag {
        const char *name;
        void (*set)(AVFormatParameters &);
        int (*get)(const AVFormatParameters &);
        // Position within the unit, counted from the lowest bit.
        unsigned bit;
    };
    // The rows are in the order of the expected bits, 0 to 3. The setters store -1 because a
    // signed 1-bit field can hold only 0 and -1.
    const Flag flags[] = {
        {"mpeg2ts_raw", [](AVFormatParameters &ap) { ap.mpeg2ts_raw = -1; },
         [](const AVFormatParameters &ap) { return static_cast<int>(ap.mpeg2ts_raw); }, 0},
        {"mpeg2ts_compute_pcr", [](AVFormatParameters &ap) { ap.mpeg2ts_compute_pcr = -1; },
         [](const AVFormatParameters &ap) { return static_cast<int>(ap.mpeg2ts_compute_pcr); }, 1},
        {"initial_pause", [](AVFormatParameters &ap) { ap.initial_pause = -1; },
         [](const AVFormatParameters &ap) { return static_cast<int>(ap.initial_pause); }, 2},
        {"prealloced_context", [](AVFormatParameters &ap) { ap.prealloced_context = -1; },
         [](const AVFormatParameters &ap) { return static_cast<int>(ap.prealloced_context); }, 3},
    };
    for (const Flag &flag : flags) {
        SCOPED_TRACE(flag.name);
        AVFormatParameters ap;
        // Clears the padding and unnamed bits too, so that the exact comparison of the whole unit
        // below sees nothing but the flag being set. A fresh record for each flag keeps earlier
        // flags out of the result.
        memset(&ap, 0, sizeof ap);
        flag.set(ap);
        // For initial_pause, bit 2, the unit must read exactly 4. Comparing the whole unit also
        // shows that no other bit in it was touched.
        EXPECT_EQ(unit_at(&ap, kFormatParameterFlagsOffset), 1u << flag.bit);
        // Shows the field is signed: an unsigned 1-bit field would read back as 1.
        EXPECT_EQ(flag.get(ap), -1);
        // The 4 bytes before the unit are the end of `standard`, and those after it are
        // video_codec_id. Both must still be zero, which rules out a flag stored across the unit's
        // edge.
        EXPECT_EQ(unit_at(&ap, kFormatParameterFlagsOffset - 4), 0u);
        EXPECT_EQ(unit_at(&ap, kFormatParameterFlagsOffset + 4), 0u);
    }
}

// The two bit-fields split one 4-byte unit: flags takes the lowest 2 bits and size the 30 above
// them. The steps build on each other, so flags stays set while size changes.
TEST(AbiLayout, IndexEntryFlagsAndSizeShareTheUnitAtOffset16)
{
    AVIndexEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.flags = AVINDEX_KEYFRAME;
    EXPECT_EQ(unit_at(&entry, 16), 1u);
    entry.size = 1000;
    // 1000 << 2 is 4000, and the flag's 1 makes 4001. A different split would put the size at
    // another shift, or the second store would disturb the flag.
    EXPECT_EQ(unit_at(&entry, 16), 1u | (1000u << 2));
    // A negative size fills all 30 upper bits with ones. With the flags still at binary 01 the
    // unit becomes 0xFFFFFFFD, and reading size back as -1 shows that the field is signed.
    entry.size = -1;
    EXPECT_EQ(entry.size, -1);
    EXPECT_EQ(unit_at(&entry, 16), 0xFFFFFFFDu);
    // min_distance, the next field, must not receive any of the size's bits.
    EXPECT_EQ(unit_at(&entry, 20), 0u);
}
#endif

// The name is stored inline after the fixed fields: a one-character array, not a pointer.
static_assert(std::is_array<decltype(URLContext::filename)>::value, "filename is an array");
// The declared length of 1 is part of the layout: it gives the field its size of 1 in the tables
// and leaves room for the terminating zero of a longer name stored beyond it.
static_assert(std::extent<decltype(URLContext::filename)>::value == 1, "char filename[1]");

#if LAYOUT_X86_64 || LAYOUT_I386 || LAYOUT_ILP32_ALIGN8
// A private id lies above every enumerator, so it travels through codec-id
// fields as the 32-bit number the C side sees at that offset (268 on x86-64,
// 228 on the 32-bit machines).
TEST(AbiLayout, PrivateCodecIdsTravelAsTheir32BitsAtTheCodecIdOffset)
{
    AVCodecContext ctx;
    // Zeros the neighbours of codec_id, so that the last two checks can show they were not
    // written.
    memset(&ctx, 0, sizeof ctx);
    // The id goes in and out through helpers that take the field's address. A plain cast would not
    // do: converting a number beyond an enumeration's range has no defined result when its
    // underlying type is not fixed. The number has its top bit set, so a detour through a signed
    // type that spoiled it would also show.
    set_codec_id(&ctx.codec_id, 0xA0464C44u);
    // Lowest byte first, as the little-endian machines store 0xA0464C44.
    const unsigned char expected[4] = {0x44, 0x4C, 0x46, 0xA0};
    EXPECT_EQ(memcmp(reinterpret_cast<const unsigned char *>(&ctx) + kCodecIdOffset, expected, 4), 0);
    EXPECT_EQ(codec_id_of(&ctx.codec_id), 0xA0464C44u);
    // The 4 bytes before are codec_type and those after are codec_tag. Zero in both shows that
    // exactly 4 bytes were written.
    EXPECT_EQ(unit_at(&ctx, kCodecIdOffset - 4), 0u);
    EXPECT_EQ(unit_at(&ctx, kCodecIdOffset + 4), 0u);
}
#else
// Keeps the gap visible: a skipped test appears in the results, while simply leaving the tests out
// would look like success. The checks of enumerations and constants above still apply on such a
// machine, since they stand outside the layout conditions.
TEST(AbiLayout, RecordsOfThisMachine)
{
    GTEST_SKIP() << "the real libraries' record layouts are known for x86-64, i386, mipsel and armhf only, "
                    "so this machine's are not checked";
}
#endif

}  // namespace
