// The functions the programs call in each late-loaded library (see
// LateLibrary.h), one X-macro per library, kept here so that the test that
// opens every library of the build's table resolves exactly these. SDL2 and
// X11 keep theirs in platform/sdl/SdlLibrary.h. A name added here needs no
// other list: the unit's table and the test both expand the macro.
#pragma once

// clang-format off
#define TARNVALE_FLAC_FUNCTIONS(X) \
    X(FLAC__metadata_get_picture) \
    X(FLAC__metadata_get_streaminfo) \
    X(FLAC__metadata_get_tags) \
    X(FLAC__metadata_object_delete) \
    X(FLAC__stream_decoder_delete) \
    X(FLAC__stream_decoder_finish) \
    X(FLAC__stream_decoder_get_bits_per_sample) \
    X(FLAC__stream_decoder_get_channels) \
    X(FLAC__stream_decoder_get_sample_rate) \
    X(FLAC__stream_decoder_get_state) \
    X(FLAC__stream_decoder_get_total_samples) \
    X(FLAC__stream_decoder_init_stream) \
    X(FLAC__stream_decoder_new) \
    X(FLAC__stream_decoder_process_single) \
    X(FLAC__stream_decoder_process_until_end_of_metadata) \
    X(FLAC__stream_decoder_seek_absolute)

// A unit expanding this must include the vorbisfile header first, since each member takes its type
// from decltype of the declared function.
#define TARNVALE_VORBISFILE_FUNCTIONS(X) \
    X(ov_bitrate) \
    X(ov_clear) \
    X(ov_comment) \
    X(ov_fopen) \
    X(ov_info) \
    X(ov_open_callbacks) \
    X(ov_pcm_total) \
    X(ov_read) \
    X(ov_seekable) \
    X(ov_time_seek) \
    X(ov_time_total)

// op_read_stereo delivers two channels whatever the stream holds; op_channel_count still gives the
// stream's own number.
#define TARNVALE_OPUSFILE_FUNCTIONS(X) \
    X(op_bitrate) \
    X(op_bitrate_instant) \
    X(op_channel_count) \
    X(op_free) \
    X(op_open_callbacks) \
    X(op_open_file) \
    X(op_pcm_seek) \
    X(op_pcm_total) \
    X(op_read_stereo) \
    X(op_seekable) \
    X(op_tags)

// sf_open_virtual reads through the caller's callbacks. sf_readf_short counts frames, so 100
// stereo frames fill 200 shorts.
#define TARNVALE_SNDFILE_FUNCTIONS(X) \
    X(sf_close) \
    X(sf_open_virtual) \
    X(sf_readf_short) \
    X(sf_seek)

// ModPlug_Load takes the module's bytes from memory, and ModPlug_Unload must release what it
// returned. ModPlug_SetSettings acts on the whole library, not on one module.
#define TARNVALE_MODPLUG_FUNCTIONS(X) \
    X(ModPlug_GetLength) \
    X(ModPlug_GetMessage) \
    X(ModPlug_GetModuleType) \
    X(ModPlug_GetName) \
    X(ModPlug_InstrumentName) \
    X(ModPlug_Load) \
    X(ModPlug_NumChannels) \
    X(ModPlug_NumInstruments) \
    X(ModPlug_NumSamples) \
    X(ModPlug_Read) \
    X(ModPlug_SampleName) \
    X(ModPlug_Seek) \
    X(ModPlug_SetSettings) \
    X(ModPlug_Unload)

// The lookup macro turns the name into a string before the header's renaming applies, but names
// the member after it. Listing mpg123_param would therefore look up that old symbol and store it
// in the member mpg123_param2.
#define TARNVALE_MPG123_FUNCTIONS(X) \
    X(mpg123_decode_frame) \
    X(mpg123_delete) \
    X(mpg123_feed) \
    X(mpg123_format) \
    X(mpg123_format_none) \
    X(mpg123_getformat) \
    X(mpg123_info2) \
    X(mpg123_init) \
    X(mpg123_new) \
    X(mpg123_open_feed) \
    X(mpg123_param2) \
    X(mpg123_rates)

// NeAACDecInit starts from the first bytes of a stream, NeAACDecInit2 from a separate
// AudioSpecificConfig.
#define TARNVALE_FAAD_FUNCTIONS(X) \
    X(NeAACDecAudioSpecificConfig) \
    X(NeAACDecClose) \
    X(NeAACDecDecode) \
    X(NeAACDecGetCurrentConfiguration) \
    X(NeAACDecInit) \
    X(NeAACDecInit2) \
    X(NeAACDecOpen) \
    X(NeAACDecSetConfiguration)

// WildMidi_Init and WildMidi_Shutdown act on the whole library: the first must precede any
// WildMidi_OpenBuffer, the second ends use of all open files.
#define TARNVALE_WILDMIDI_FUNCTIONS(X) \
    X(WildMidi_ClearError) \
    X(WildMidi_Close) \
    X(WildMidi_FastSeek) \
    X(WildMidi_GetError) \
    X(WildMidi_GetInfo) \
    X(WildMidi_GetOutput) \
    X(WildMidi_Init) \
    X(WildMidi_OpenBuffer) \
    X(WildMidi_Shutdown)

// RexxAllocateMemory and RexxFreeMemory are here because buffers that pass between program and
// interpreter must come from the interpreter's own allocator.
#define TARNVALE_REGINA_FUNCTIONS(X) \
    X(RexxAllocateMemory) \
    X(RexxFreeMemory) \
    X(RexxRegisterExitExe) \
    X(RexxStart) \
    X(RexxVariablePool)

// Faces must be released with FT_Done_Face before FT_Done_FreeType, which destroys those still
// open. FT_Load_Char needs a size set first.
#define TARNVALE_FREETYPE_FUNCTIONS(X) \
    X(FT_Done_Face) \
    X(FT_Done_FreeType) \
    X(FT_Init_FreeType) \
    X(FT_Load_Char) \
    X(FT_New_Face) \
    X(FT_Set_Pixel_Sizes)

// src_process works on floats, hence the two array conversions for 16-bit samples. src_reset drops
// the history between unrelated pieces of audio.
#define TARNVALE_SAMPLERATE_FUNCTIONS(X) \
    X(src_delete) \
    X(src_float_to_short_array) \
    X(src_new) \
    X(src_process) \
    X(src_reset) \
    X(src_short_to_float_array)

// SSL_ctrl and SSL_CTX_ctrl stand for calls that OpenSSL's header defines as macros, such as
// SSL_set_tlsext_host_name, which have no symbol to look up. The ERR_ and X509_ functions live in
// libcrypto; dlsym finds them through the libssl handle because it also searches a library's
// dependencies.
#define TARNVALE_SSL_FUNCTIONS(X) \
    X(SSL_CTX_ctrl) \
    X(SSL_CTX_free) \
    X(SSL_CTX_load_verify_locations) \
    X(SSL_CTX_new) \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_verify) \
    X(SSL_connect) \
    X(SSL_ctrl) \
    X(SSL_free) \
    X(SSL_get0_param) \
    X(SSL_get_error) \
    X(SSL_get_verify_result) \
    X(SSL_new) \
    X(SSL_pending) \
    X(SSL_read) \
    X(SSL_set1_host) \
    X(SSL_set_fd) \
    X(SSL_shutdown) \
    X(SSL_write) \
    X(TLS_client_method) \
    X(ERR_clear_error) \
    X(ERR_error_string_n) \
    X(ERR_get_error) \
    X(X509_VERIFY_PARAM_set1_ip_asc) \
    X(X509_verify_cert_error_string)

// g_object_unref belongs to GObject and is found as a dependency of libnotify; it releases the
// notification. notify_init must come first.
#define TARNVALE_NOTIFY_FUNCTIONS(X) \
    X(notify_init) \
    X(notify_notification_new) \
    X(notify_notification_show) \
    X(g_object_unref)

// No function to free an entry is needed: the one archive_read_next_header returns belongs to the
// archive and is reused for the next header.
#define TARNVALE_ARCHIVE_FUNCTIONS(X) \
    X(archive_entry_filetype) \
    X(archive_entry_hardlink) \
    X(archive_entry_pathname) \
    X(archive_entry_size) \
    X(archive_entry_size_is_set) \
    X(archive_entry_symlink) \
    X(archive_format) \
    X(archive_read_data) \
    X(archive_read_free) \
    X(archive_read_new) \
    X(archive_read_next_header) \
    X(archive_read_open_fd) \
    X(archive_read_support_filter_all) \
    X(archive_read_support_format_all)
// clang-format on
