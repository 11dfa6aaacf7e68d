#pragma once

// The sound layer as the engine and the decks see it: the only header they
// include. The layer is six shared modules by role (core, mix, fx, plugin,
// lowlatency, encoder). Each exports one C entry point returning its
// interface table; the tables below are plain C so a module built on its own
// (and loaded at run time) speaks the same ABI.
//
// Conventions shared by every table:
// - Handles are non-zero 32-bit numbers; 0 means failure.
// - Every call sets the calling thread's last-error code (errorGetCode()):
//   SND_OK on success, one of SND_ERROR_* otherwise. Integer "bool" results
//   are 1 for success and 0 for failure.
// - Flag, mode and attribute numbers keep the values the engine's call
//   sites are written with (for example decode + float + software =
//   0x200110).
// - Sizes and positions of channel data are in bytes of the channel's own
//   sample format (4-byte floats with SND_SAMPLE_FLOAT, 16-bit integers
//   without it), interleaved.
// - Tables grow only by appending members; `header.size` tells how much of a
//   table a module provides, `header.abi_version` which generation it is.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SND_ABI_VERSION 1

// ---- error codes (the thread-local last error) ---------------------------
enum {
  SND_OK = 0,
  SND_ERROR_MEM = 1,        // out of memory
  SND_ERROR_FILEOPEN = 2,   // the file is missing or cannot be opened
  SND_ERROR_DRIVER = 3,     // no usable device driver
  SND_ERROR_HANDLE = 5,     // not a valid handle
  SND_ERROR_FORMAT = 6,     // unsupported sample format
  SND_ERROR_POSITION = 7,   // position outside the stream
  SND_ERROR_INIT = 8,       // the layer (or a device) is not initialised
  SND_ERROR_START = 9,      // could not start
  SND_ERROR_ALREADY = 14,   // already done
  SND_ERROR_NOCHAN = 18,    // no free handle
  SND_ERROR_ILLTYPE = 19,   // the call does not apply to this kind of handle
  SND_ERROR_ILLPARAM = 20,  // invalid parameter
  SND_ERROR_DEVICE = 23,    // invalid device
  SND_ERROR_NOPLAY = 24,    // the channel is not playing
  SND_ERROR_FREQ = 25,      // unsupported sample rate
  SND_ERROR_EMPTY = 31,     // the file is empty (no bytes, or no audio frames)
  SND_ERROR_CREATE = 33,    // could not create the file or process
  SND_ERROR_NOTAVAIL = 37,  // the requested data is not available
  SND_ERROR_DECODE = 38,    // the channel is not a decoding channel
  SND_ERROR_TIMEOUT = 40,
  SND_ERROR_FILEFORM = 41,  // not an audio file, or a damaged one
  SND_ERROR_CHANNELS = 42,  // more channels than the caller accepts
  SND_ERROR_VERSION = 43,   // a module of another interface generation
  SND_ERROR_CODEC = 44,     // the codec is not available
  SND_ERROR_ENDED = 45,     // the channel has reached its end
  SND_ERROR_BUSY = 46,
  SND_ERROR_UNKNOWN = -1
};

// ---- flags -----------------------------------------------------------------
#define SND_SAMPLE_8BITS 0x1u
#define SND_SAMPLE_SOFTWARE 0x10u
#define SND_SAMPLE_FLOAT 0x100u
#define SND_STREAM_PRESCAN 0x20000u
#define SND_STREAM_DECODE 0x200000u
#define SND_STREAM_MAX_STEREO 0x400000u  // refuse files of more than 2 channels
// A look at a file rather than a stream to play: the open reads its header
// and decodes its first block, and stops. The length is the container's (a
// header that claims more than the file's size holds at the bit rate of its
// first block is not taken: the file is then counted whole), reads go on
// from the start without the cut of the encoder's delay, and seeks fail.
#define SND_STREAM_PROBE 0x800000u
#define SND_UNICODE 0x80000000u  // accepted; paths are always UTF-8

#define SND_POS_BYTE 0u

#define SND_DATA_FLOAT 0x40000000u  // or-ed into channelGetData's length

#define SND_ATTRIB_FREQ 1u
#define SND_ATTRIB_VOL 2u

#define SND_FILEPOS_CURRENT 0u
#define SND_FILEPOS_SIZE 2u  // the file's size in bytes

#define SND_ACTIVE_STOPPED 0u
#define SND_ACTIVE_PLAYING 1u
#define SND_ACTIVE_STALLED 2u  // a channel on a device whose source gave nothing
#define SND_ACTIVE_PAUSED 3u

// Or-ed into a stream procedure's result: the stream ends after this data.
#define SND_STREAMPROC_END 0x80000000u
// streamCreate's procedure for a push stream.
#define SND_STREAMPROC_PUSH ((snd_stream_proc)(intptr_t)-1)

// mixerStreamCreate flags
#define SND_MIXER_NONSTOP 0x20000u  // keep producing (silence) when no input is active
// mixerStreamAddChannel / mixerChannelFlags flags
#define SND_MIXER_CHAN_BUFFER 0x2000u   // accepted; levels are always kept
#define SND_MIXER_CHAN_MATRIX 0x10000u  // mix through the input's matrix (mixerChannelSetMatrix)
#define SND_MIXER_CHAN_PAUSE 0x20000u   // the input is paused: not pulled, not mixed

// device numbers and flags
#define SND_DEVICE_NULL 0        // the null device: no sound, a manual clock (nullDeviceRender)
#define SND_DEVICE_DEFAULT (-1)  // init's "the default output"
#define SND_DEVICE_ENABLED 1u
#define SND_DEVICE_DEFAULT_FLAG 2u
#define SND_DEVICE_INIT 4u
#define SND_DEVICE_LATENCY 0x100u  // init flag: measure the latency (accepted)

#define SND_RECORD_PAUSE 0x8000u  // recordStart: begin paused

#define SND_CONFIG_BUFFER 0u        // playback buffer length, ms
#define SND_CONFIG_UPDATEPERIOD 1u  // device update period, ms
// The channel count of the null device at its next init (default 2).
#define SND_CONFIG_NULL_CHANNELS 0x10000u

#define SND_SYNC_POS 0u
#define SND_SYNC_END 2u
#define SND_SYNC_MIXTIME 0x40000000u  // accepted; decode syncs always run in the reading thread

#define SND_ENCODE_PCM 0x40u
#define SND_ENCODE_QUEUE 0x200u

#define SND_ENCODE_COUNT_IN 0u  // bytes handed on to the file or program; + QUEUE = all received
#define SND_ENCODE_COUNT_OUT 1u
#define SND_ENCODE_COUNT_QUEUE 3u
#define SND_ENCODE_COUNT_QUEUE_FAIL 5u

#define SND_ENCODE_CONFIG_PART_BYTES 1u  // the WAV writer's largest file (default just below 4 GiB)

#define SND_LOG_DEBUG 0
#define SND_LOG_INFO 1
#define SND_LOG_WARNING 2
#define SND_LOG_ERROR 3

// ---- callbacks ---------------------------------------------------------------
typedef void (*snd_log_fn)(void* user, int level, const char* message);
// Runs in the thread that reads the channel, inside the read, when the
// read reaches the sync's position or the channel's end. It must not call
// the layer about the same channel (raise a flag instead).
typedef void (*snd_sync_proc)(uint32_t sync, uint32_t channel, uint32_t data, void* user);
// Runs on the channel's data as it is produced, highest priority first
// (equal priorities in the order they were set). The buffer always holds
// interleaved 32-bit floats, whatever the channel's format; length is in
// bytes. It must not call the layer about the same channel. Once
// channelRemoveDSP returns, the hook is never called again (a render stalled
// inside it may still be running it: see graphSettled).
typedef void (*snd_dsp_proc)(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length,
                             void* user);

// A user stream's procedure: fills up to `length` bytes of interleaved
// floats into `buffer` and returns the bytes written, or-ed with
// SND_STREAMPROC_END when the stream ends after them. Fewer bytes than asked
// (0 included) is a stall: the rest of the block is silence. Runs on an audio
// thread: no allocation, no blocking lock, no I/O.
typedef uint32_t (*snd_stream_proc)(uint32_t handle, void* buffer, uint32_t length, void* user);

typedef struct snd_device_info {
  const char* name;    // valid until the layer shuts down
  const char* driver;  // the back end's name for the device
  const char* id;      // an identifier that survives re-plugging; may be empty
  uint32_t flags;      // SND_DEVICE_ENABLED / _DEFAULT_FLAG / _INIT
} snd_device_info;

// What a device offers before it is opened (getDeviceCaps, recordGetDeviceCaps,
// the lowlatency getDeviceCaps).
typedef struct snd_device_caps {
  uint32_t inputs;    // input channels
  uint32_t outputs;   // output channels
  uint32_t freq;      // the rate the device prefers (a JACK server: the rate it runs at)
  double latency_ms;  // the device's usual latency
} snd_device_caps;

// The current recording device of the calling thread.
typedef struct snd_record_info {
  uint32_t flags;
  uint32_t formats;  // the input channel count in the top 8 bits
  uint32_t inputs;   // input sources (only the master, -1, can be set)
  uint32_t freq;     // the rate the device prefers
} snd_record_info;

// A recording's procedure: `length` bytes of interleaved floats just
// captured; return 0 to end the recording. Runs on the recording's audio
// thread: no allocation, no blocking lock, no I/O.
typedef int (*snd_record_proc)(uint32_t handle, const void* buffer, uint32_t length, void* user);

// The current device of the calling thread, as init opened it.
typedef struct snd_info {
  uint32_t flags;
  uint32_t minbuf;   // shortest buffer the device takes, ms
  uint32_t latency;  // ms
  uint32_t initflags;
  uint32_t speakers;  // output channels
  uint32_t freq;      // the rate the device runs at
} snd_info;

// An event an audio callback hands to a non-audio thread (the engine drains
// the report queue on its tick). The layer fills none of it: the meaning of
// kind, channel, value, number and user is the poster's.
typedef struct snd_report {
  uint32_t kind;
  uint32_t channel;
  int64_t value;
  double number;
  void* user;
} snd_report;

// A channel implemented by another module (a mixer, a splitter): core keeps
// its handle, DSP hooks, attributes, level, position and device play, and
// calls these for its frames.
typedef struct snd_node snd_node;  // core's reference to a graph channel
typedef struct snd_node_procs {
  // Fills up to `frames` interleaved float frames; returns the frames
  // written, or-ed with SND_STREAMPROC_END at the end. Audio thread.
  uint32_t (*render)(void* node, float* out, uint32_t frames);
  // The channel was freed and no render runs any more.
  void (*destroy)(void* node);
  // Position reset to 0 (channelSetPosition 0, or channelPlay restart); may be null.
  void (*reset)(void* node);
} snd_node_procs;

typedef struct snd_channel_info {
  uint32_t freq;         // sample rate
  uint32_t chans;        // channel count
  uint32_t flags;        // SND_SAMPLE_* / SND_STREAM_* the channel was made with
  uint32_t origres;      // bits per sample of the source, 0 when not known (lossy)
  const char* filename;  // the file of a file stream, else null; valid while the channel lives
} snd_channel_info;

struct snd_init;

// Every table begins with this.
typedef struct snd_module_header {
  uint32_t abi_version;  // SND_ABI_VERSION of the module
  uint32_t size;         // sizeof the module's table
  const char* role;      // "core", "mix", "fx", "plugin", "lowlatency", "encoder"
  // Called once with the host's log sink and every module's table (any may be
  // null); 1 on success.
  int (*init)(const struct snd_init* init);
  // Frees whatever the module still holds; nothing is called afterwards.
  void (*shutdown)(void);
} snd_module_header;

// ---- core: handles, last error, file decoding, channel data ---------------------
typedef struct snd_core_api {
  snd_module_header header;

  int (*errorGetCode)(void);
  void (*errorSetCode)(int code);  // for the other modules: they share core's last error

  // Opens a file for decoding (FFmpeg underneath, in a module of its own
  // that the first file loads; offset and length must be 0). Length and
  // positions are exact to the frame: a packet scan at open counts the
  // frames, corrected by the encoder's delay and padding, and seeks are
  // sample-exact. Errors: SND_ERROR_FILEOPEN (missing, a folder),
  // SND_ERROR_EMPTY (0 bytes), SND_ERROR_FILEFORM (not audio, or no audio
  // left), SND_ERROR_CODEC (also when the decoder module cannot be loaded:
  // the log says why), SND_ERROR_CHANNELS (with SND_STREAM_MAX_STEREO).
  // Channels of a file: SND_ATTRIB_FREQ, SND_FILEPOS_SIZE/CURRENT, syncs.
  uint32_t (*streamCreateFile)(const char* path, uint64_t offset, uint64_t length, uint32_t flags);
  int (*streamFree)(uint32_t handle);
  uint64_t (*streamGetFilePosition)(uint32_t handle, uint32_t mode);  // (uint64_t)-1 on failure

  int (*channelGetInfo)(uint32_t handle, snd_channel_info* info);
  uint64_t (*channelGetLength)(uint32_t handle, uint32_t mode);    // (uint64_t)-1 on failure
  uint64_t (*channelGetPosition)(uint32_t handle, uint32_t mode);  // (uint64_t)-1 on failure
  int (*channelSetPosition)(uint32_t handle, uint64_t pos, uint32_t mode);
  // Reads up to `length` bytes (low 28 bits) of the channel's data, or of
  // floats when SND_DATA_FLOAT is or-ed in, and advances the position; the
  // hooks run on it first. Returns the bytes delivered; -1 at the end
  // (SND_ERROR_ENDED) or on failure; 0 with SND_ERROR_FILEOPEN when the
  // file cannot be read any more before its end (cut, or its drive gone).
  int32_t (*channelGetData)(uint32_t handle, void* buffer, uint32_t length);
  double (*channelBytes2Seconds)(uint32_t handle, uint64_t bytes);    // negative on failure
  uint64_t (*channelSeconds2Bytes)(uint32_t handle, double seconds);  // (uint64_t)-1 on failure
  uint32_t (*channelIsActive)(uint32_t handle);
  int (*channelGetAttribute)(uint32_t handle, uint32_t attrib, float* value);
  int (*channelSetAttribute)(uint32_t handle, uint32_t attrib, float value);
  uint32_t (*channelSetSync)(uint32_t handle, uint32_t type, uint64_t param, snd_sync_proc proc,
                             void* user);
  int (*channelRemoveSync)(uint32_t handle, uint32_t sync);
  uint32_t (*channelSetDSP)(uint32_t handle, snd_dsp_proc proc, void* user, int priority);
  int (*channelRemoveDSP)(uint32_t handle, uint32_t dsp);

  // ---- graph channels: user and push streams, levels ----
  // A stream fed by `proc` (SND_SAMPLE_FLOAT required), or a push stream when
  // proc is SND_STREAMPROC_PUSH. With SND_STREAM_DECODE it is pulled by a
  // mixer, a splitter or channelGetData; otherwise it belongs to the current
  // device and plays there (channelPlay). Graph channels (these, mixers,
  // splitters) have no length (SND_ERROR_NOTAVAIL); their position counts
  // the frames produced and can only be set to 0, which starts them again
  // (a push stream drops its queue, an ended stream plays again); syncs are
  // refused (SND_ERROR_ILLTYPE): callbacks report through the report queue.
  uint32_t (*streamCreate)(uint32_t freq, uint32_t chans, uint32_t flags, snd_stream_proc proc,
                           void* user);
  // Queues `length` bytes (low 31 bits) of a push stream's data; with
  // SND_STREAMPROC_END or-ed in, the stream ends once they are played.
  // Returns the bytes now queued, or UINT32_MAX on failure. The queue holds
  // one second of frames; a block that does not fit is dropped whole
  // (SND_ERROR_MEM). One producer thread at a time; it never allocates or
  // waits, so a capture callback may call it.
  uint32_t (*streamPutData)(uint32_t handle, const void* buffer, uint32_t length);
  // The peak of the block last produced (after DSP, before volume): left in
  // the low word, right in the high word, 0..32768; UINT32_MAX on failure.
  uint32_t (*channelGetLevel)(uint32_t handle);

  // ---- devices ----
  // Opens a device (SND_DEVICE_NULL; 1.. PortAudio's ALSA outputs, in
  // PortAudio's order, listed once per start of the layer or deviceRelist;
  // SND_DEVICE_DEFAULT)
  // at `freq` and makes it the calling thread's current device;
  // SND_ERROR_ALREADY when it is open (it becomes current all the same),
  // SND_ERROR_FORMAT when it cannot run at `freq`. An ALSA hardware device's
  // id is "hw:CARD=<card id>,DEV=<n>"; plug-in devices (default, dmix, ...)
  // have none and are found by name. ALSA's own messages are silenced.
  int (*init)(int device, uint32_t freq, uint32_t flags);
  int (*free)(void);  // closes the current device and stops what plays on it
  int (*setDevice)(uint32_t device);
  uint32_t (*getDevice)(void);  // UINT32_MAX when none
  int (*getDeviceInfo)(uint32_t device, snd_device_info* info);
  int (*getInfo)(snd_info* info);
  int (*setConfig)(uint32_t option, uint32_t value);
  uint32_t (*getConfig)(uint32_t option);  // UINT32_MAX on failure
  int (*channelPlay)(uint32_t handle, int restart);
  int (*channelPause)(uint32_t handle);
  int (*channelStop)(uint32_t handle);
  // The null device's manual clock: renders exactly `frames` frames of
  // everything playing on it (volume applied, channel i to device channel
  // i, a mono channel to all), into `out` (frames x the device's channels)
  // when it is not null. The calling thread is the device's audio thread:
  // one thread at a time.
  int (*nullDeviceRender)(float* out, uint32_t frames);

  // ---- the report queue: audio callbacks to the engine's tick ----
  // Lock-free, any number of posting threads; 0 when the queue is full (the
  // report is dropped and counted).
  int (*reportPost)(const snd_report* report);
  int (*reportTake)(snd_report* report);  // 1 when a report was taken
  uint64_t (*reportDropped)(void);

  // ---- for the other modules: graph nodes and the render guard ----
  uint32_t (*nodeCreate)(const snd_node_procs* procs, void* node, uint32_t freq, uint32_t chans,
                         uint32_t flags);
  // A counted reference to a graph channel (null when the handle is not
  // one); release it after a graphSynchronize that follows the last use.
  snd_node* (*nodeAcquire)(uint32_t handle);
  void (*nodeRelease)(snd_node* node);
  // Audio thread: produces the channel's next frames (its DSP hooks run, its
  // level and position advance); frames or-ed with SND_STREAMPROC_END.
  uint32_t (*nodeRender)(snd_node* node, float* out, uint32_t frames);
  uint32_t (*nodeHandle)(snd_node* node);
  uint32_t (*nodeChannels)(snd_node* node);
  float (*nodeRate)(snd_node* node);    // the frequency attribute
  float (*nodeVolume)(snd_node* node);  // the volume attribute
  // Renders run between graphEnter and graphLeave (nested calls count once);
  // graphSynchronize returns 1 when every render that began before it ended,
  // and graphRetire runs fn(arg) after such a wait (later, when called from
  // inside a render). A render that does not end (a stalled device thread)
  // is waited for a bounded time only: graphSynchronize then returns 0, and
  // what the graph dropped before it may still be in that render's hands
  // until it returns: hand it to graphRetire, which keeps it until then.
  void (*graphEnter)(void);
  void (*graphLeave)(void);
  int (*graphSynchronize)(void);
  void (*graphRetire)(void (*fn)(void*), void* arg);
  // Staged switches (the mixers' pause flags): between graphStageBegin and
  // graphStageEnd a switch is written with the returned sequence number and
  // becomes visible, to renders that begin later, on graphStageEnd - or,
  // while graphHold is on, when the last hold is released: so switches made
  // under the start-together lock take effect on the same frame everywhere.
  uint64_t (*graphStageBegin)(void);
  void (*graphStageEnd)(void);
  int (*graphHold)(int on);
  uint64_t (*graphRenderSeq)(void);  // the sequence visible to the calling render

  // ---- devices: volume and capabilities ----
  // The current output device's master volume 0..1 (a gain on everything it
  // plays; values outside are clamped); getVolume gives -1 on failure.
  int (*setVolume)(float volume);
  float (*getVolume)(void);
  // A device's channels, preferred rate and latency without opening it.
  int (*getDeviceCaps)(uint32_t device, snd_device_caps* caps);

  // ---- recording devices (PortAudio inputs, numbered from 0) ----
  // Opens a recording device (SND_DEVICE_DEFAULT: the default input) and
  // makes it the calling thread's current recording device; SND_ERROR_ALREADY
  // when it is open (it becomes current all the same).
  int (*recordInit)(int device);
  int (*recordFree)(void);  // stops the device's recordings and closes it
  int (*recordSetDevice)(uint32_t device);
  uint32_t (*recordGetDevice)(void);  // UINT32_MAX when none
  int (*recordGetDeviceInfo)(uint32_t device, snd_device_info* info);
  int (*recordGetDeviceCaps)(uint32_t device, snd_device_caps* caps);
  int (*recordGetInfo)(snd_record_info* info);
  // Starts capturing `chans` float channels at `freq` on the current
  // recording device; the high word of flags is the procedure's period in ms
  // (default 100), SND_RECORD_PAUSE starts it paused. The handle takes
  // channelPlay (resume), channelPause, channelIsActive and channelStop
  // (which ends and frees it).
  uint32_t (*recordStart)(uint32_t freq, uint32_t chans, uint32_t flags, snd_record_proc proc,
                          void* user);
  // Input sources: only the master (-1), a software gain on what the
  // current recording device captures. recordGetInput returns the flags
  // (-1 on failure) and stores the volume when `volume` is not null.
  int (*recordGetInput)(int input, float* volume);
  int (*recordSetInput)(int input, uint32_t flags, float volume);

  // 1 when the calling thread's last wait for renders (graphSynchronize, or
  // the one inside a change: channelRemoveDSP, streamFree, a mixer input
  // unplugged) saw every render begun before it end; 0 when a stalled render
  // may still hold what that change dropped. So after channelRemoveDSP, a
  // hook's context is freed at once only when this gives 1, otherwise it
  // goes to graphRetire.
  int (*graphSettled)(void);

  // The kernel id of a device callback thread (a PortAudio output or
  // recording device) that began since the last call, to be given
  // real-time priority: each thread announces itself on its first
  // callback. 1 when one was taken. A control thread calls it.
  int (*audioThreadTake)(int* tid);

  // graphDefer keeps fn(arg) for the next graphDrain (or graphRetire) and
  // returns at once: a thread that must not wait for renders (the GUI's)
  // hands over what it replaced. graphDrain, from a control thread that may
  // wait (the engine's tick), waits for the renders and runs what was kept;
  // with nothing kept it returns at once.
  void (*graphDefer)(void (*fn)(void*), void* arg);
  void (*graphDrain)(void);

  // 1 when the open output `device` stopped playing by itself: it went away
  // (a card unplugged) or its driver failed, and nothing plays on it until
  // it is freed and opened again. 0 while it plays, for a device not open,
  // and while another thread opens or frees a device (the call never
  // waits: the next one answers).
  int (*deviceEnded)(uint32_t device);

  // A text of a decoded file's own metadata (its container's, else its
  // audio stream's: "title", "artist", "album"; the key's case does not
  // matter), as UTF-8 ended by a 0 in `out` (cut to `size` - 1 bytes).
  // Returns the text's full length in bytes; 0 when the file has no such
  // text, a plain PCM WAV (its reader keeps none) or the handle is no file.
  uint32_t (*streamGetTag)(uint32_t handle, const char* key, char* out, uint32_t size);

  // Takes the lists of outputs and recording devices again, as the
  // devices are now: PortAudio lists the cards only as it starts, each by
  // the number ALSA gave it then, so a card plugged in since is missing and
  // one back under another number is listed under the old one. Done only
  // while no output of the lists and no recording device is open (0 with
  // SND_ERROR_BUSY otherwise, the lists kept): the numbers may change.
  int (*deviceRelist)(void);
} snd_core_api;

// ---- mix: mixers, splitters, the start-together lock ---------------------------
typedef struct snd_mix_api {
  snd_module_header header;

  // A mixer of `chans` channels at `freq`; SND_MIXER_NONSTOP keeps it
  // producing silence without inputs, SND_STREAM_DECODE makes it a decoding
  // channel, otherwise it plays on the current device.
  uint32_t (*mixerStreamCreate)(uint32_t freq, uint32_t chans, uint32_t flags);
  // Plugs a decoding graph channel (stream, mixer, splitter) into a mixer;
  // an input of another rate is resampled. A channel sits in one mixer at a
  // time (SND_ERROR_ALREADY).
  int (*mixerStreamAddChannel)(uint32_t mixer, uint32_t channel, uint32_t flags);
  // Unplugs it; it is never pulled again once this returns.
  int (*mixerChannelRemove)(uint32_t channel);
  // Sets the `mask` bits of the input's flags to `flags` (only
  // SND_MIXER_CHAN_PAUSE changes); returns the flags, UINT32_MAX on failure.
  uint32_t (*mixerChannelFlags)(uint32_t channel, uint32_t flags, uint32_t mask);
  // matrix[out][in]: the mixer's channels by the input's channels, row-major.
  int (*mixerChannelSetMatrix)(uint32_t channel, const float* matrix);
  uint32_t (*mixerChannelGetMixer)(uint32_t channel);  // 0 when not plugged
  // A decoding splitter of `channel`: every splitter of one source reads the
  // same frames, which the source renders once. `chanmap` (source channel
  // per splitter channel, ended by -1) may be null: the source's channels.
  uint32_t (*splitStreamCreate)(uint32_t channel, uint32_t flags, const int* chanmap);
  // The start-together lock: while any channel is locked, pause flags set
  // on mixer inputs are held back and all take effect on the same frame when
  // the last lock is released.
  int (*channelLock)(uint32_t handle, int lock);
  // Core calls this before it frees a channel: the mix module unplugs it,
  // frees its splitters and, for a mixer, unplugs its inputs.
  void (*channelFreeing)(uint32_t handle);
  // Times the splitters of the source that splitter `splitter` reads moved
  // their positions to stay within reach of each other (outputs on devices
  // whose clocks drift apart; each move cross-fades). UINT64_MAX when
  // `splitter` is not a splitter (SND_ERROR_HANDLE).
  uint64_t (*splitStreamRealigns)(uint32_t splitter);
} snd_mix_api;

// ---- fx: built-in effects ----------------------------------------------------------
#define SND_FX_PEAKEQ 0x10004u

// One band of a peaking EQ (RBJ peaking biquads). fxGetParameters reads the
// band number from `band` and fills the rest.
typedef struct snd_fx_peakeq {
  int32_t band;     // 0..15
  float bandwidth;  // octaves between the half-gain points; 0: use q
  float q;          // when bandwidth is 0
  float center;     // Hz, inside (0, rate / 2)
  float gain;       // dB
  int32_t channel;  // the channel the band cuts (from 0), -1: all
} snd_fx_peakeq;

typedef struct snd_fx_api {
  snd_module_header header;

  // An effect of `type` (SND_FX_PEAKEQ) run as a DSP hook on the channel at
  // `priority`: 16 bands, all at 0 dB (passing the data untouched) until
  // set. Returns the effect's handle, 0 on failure (SND_ERROR_HANDLE,
  // SND_ERROR_ILLTYPE for another type). Control threads.
  uint32_t (*channelSetFX)(uint32_t handle, uint32_t type, int priority);
  // Removes it; it is never called again once this returns.
  int (*channelRemoveFX)(uint32_t handle, uint32_t fx);
  // `params` points to the type's record. A band outside 0..15, a
  // non-finite value, a negative bandwidth, a q not above 0 (with bandwidth
  // 0), a centre outside (0, rate / 2) or a channel outside the channel's
  // fail with SND_ERROR_ILLPARAM and change nothing. The new band takes
  // effect at the next block.
  int (*fxSetParameters)(uint32_t fx, const void* params);
  int (*fxGetParameters)(uint32_t fx, void* params);
} snd_fx_api;

// ---- plugin: the LV2 effect host (lilv, suil) ---------------------------------------
// A plug-in is named by its URI. It is accepted when every port is an audio
// or a control port (ports whose connection is optional are left
// unconnected), it has 1 audio input and 1 output (one instance per channel
// of the data, sharing the controls) or 2 of each, and it requires no
// feature beyond urid:map and urid:unmap, which the host provides.
// (lv2:hardRTCapable is a promise, not a feature the host provides; it is
// reported in hard_rt.)
typedef struct snd_plugin_desc {
  const char* uri;     // these strings are valid during the callback only
  const char* name;    // empty when the plug-in has none
  const char* bundle;  // the bundle's folder as found in the scanned folder
  uint32_t audio_ins;
  uint32_t audio_outs;
  uint32_t controls;  // control inputs: the parameters
  int accepted;
  const char* reason;  // why not, empty when accepted
  // The plug-in declares lv2:hardRTCapable: its run neither locks, waits nor
  // allocates. One without it still loads here; the program's effect banks
  // list it but never load it.
  int hard_rt;
} snd_plugin_desc;

// Called once per plug-in by pluginScan, on the scanning thread.
typedef void (*snd_plugin_scan_proc)(const snd_plugin_desc* desc, void* user);

typedef struct snd_plugin_info {
  char name[256];  // UTF-8, cut to fit
  int has_editor;  // an X11 editor the host can embed
  // The size the editor asked for (0 until it was first embedded: LV2
  // editors declare no size before they are made).
  uint32_t editor_width;
  uint32_t editor_height;
} snd_plugin_info;

typedef struct snd_plugin_param_info {
  char name[256];       // UTF-8, cut to fit
  float default_value;  // normalised 0..1
} snd_plugin_param_info;

typedef struct snd_plugin_api {
  snd_module_header header;

  // Loads the LV2 bundles directly inside `folder` (symlinks followed), in
  // name order, and reports each of their plug-ins, in URI order within a
  // bundle; a null folder scans lilv's own search path (LV2_PATH, or its
  // default folders). Returns the plug-ins reported, -1 when the folder
  // cannot be read (SND_ERROR_FILEOPEN). Control threads.
  int32_t (*pluginScan)(const char* folder, snd_plugin_scan_proc proc, void* user);
  // Makes and activates an instance of a scanned, accepted plug-in at the
  // channel's rate and runs it as the channel's DSP hook at `priority`; the
  // plug-in starts with its default values and not bypassed. Channel 0 makes
  // an instance at 44100 Hz hooked nowhere. 0 on failure (SND_ERROR_FILEOPEN:
  // unknown or gone; SND_ERROR_ILLTYPE: not accepted; SND_ERROR_CREATE: it
  // failed to instantiate; SND_ERROR_HANDLE: no such channel).
  uint32_t (*pluginChannelSetDSP)(uint32_t channel, const char* uri, int priority);
  // Unhooks it (it is never run again once this returns), closes its editor,
  // then deactivates and frees it. With its editor open, the editor is
  // closed and the plug-in freed by the next pluginEditorIdle or
  // pluginEmbedEditor(handle, 0) from the GUI thread (editors live there).
  int (*pluginChannelRemoveDSP)(uint32_t channel, uint32_t handle);
  // Bypassed, the plug-in is not run and the data stays as it is.
  int (*pluginSetBypass)(uint32_t handle, int bypass);
  int (*pluginGetInfo)(uint32_t handle, snd_plugin_info* info);
  uint32_t (*pluginGetParamCount)(uint32_t handle);  // 0 on failure
  int (*pluginGetParamInfo)(uint32_t handle, uint32_t index, snd_plugin_param_info* info);
  // Parameters are 0..1 over the port's minimum to maximum: exponential for
  // logarithmic ports, rounded for integer ports, a toggle is on from 0.5.
  // A non-finite value is refused (SND_ERROR_ILLPARAM); others are clamped.
  // The hook takes the value at its next block.
  int (*pluginSetParam)(uint32_t handle, uint32_t index, float value);
  float (*pluginGetParam)(uint32_t handle, uint32_t index);  // -1 on failure
  // GUI thread: embeds the plug-in's X11 editor in the X11 window `parent`
  // (0: closes the editor). SND_ERROR_NOTAVAIL when it has none.
  int (*pluginEmbedEditor)(uint32_t handle, uint64_t parent);
  // GUI thread, every few tens of ms while an editor is open: lets the
  // editor handle its events. 0 once the editor asked to be closed, or the
  // plug-in was removed (its editor then closes here).
  int (*pluginEditorIdle)(uint32_t handle);
} snd_plugin_api;

// ---- lowlatency: JACK servers as low-latency devices --------------------------------
// A device is a JACK server (the one JACK_DEFAULT_SERVER names, else
// "default"); the layer never starts one. Opening it makes a JACK client
// with one port per physical playback and capture port of the server,
// connected to them in order on start. It runs at the server's rate and
// buffer size. Channels are the client's ports, numbered from 0 on each
// side; a channel is enabled with a procedure and other channels can be
// joined to it, so the procedure sees them interleaved.
#define SND_LL_FORMAT_FLOAT 19u
#define SND_LL_RESET_ENABLE 1u
#define SND_LL_RESET_JOIN 2u
#define SND_LL_RESET_VOLUME 4u

typedef struct snd_lowlatency_info {
  const char* name;  // the server's name; valid until the device is freed
  uint32_t inputs;   // channels on each side
  uint32_t outputs;
  uint32_t bufmin;  // the server's buffer size, frames (min = max = preferred)
  uint32_t bufmax;
  uint32_t bufpref;
  double rate;  // the server's rate
  // The real-time priority the server gives its clients' process threads
  // (ours among them); 0 when it runs them without.
  int priority;
  // The priority our own process thread runs at, read from the thread once
  // it has run a cycle since the start: its real-time priority, 0 when it
  // runs without (the server runs its clients so, or could not give ours
  // what it asked), -1 while not known (no cycle yet, or not playing).
  int threadPriority;
} snd_lowlatency_info;

// A channel's procedure: for an output channel fill `length` bytes of
// interleaved floats (the channel and the ones joined to it) and return the
// bytes written (the rest is silence); for an input channel `buffer` holds
// what was captured. Runs on JACK's process thread: no allocation, no
// blocking lock, no I/O.
typedef uint32_t (*snd_lowlatency_proc)(int input, uint32_t channel, void* buffer, uint32_t length,
                                        void* user);

typedef struct snd_lowlatency_api {
  snd_module_header header;

  // Every call sets core's last error. Device numbers count from 0; the
  // current device is per thread.
  int (*getDeviceInfo)(uint32_t device, snd_device_info* info);
  int (*getDeviceCaps)(uint32_t device, snd_device_caps* caps);
  int (*init)(int device, uint32_t flags);  // SND_ERROR_ALREADY when open (becomes current)
  // A client that cannot be closed yet (a cycle still inside it past the
  // stop's wait, or a server that stopped answering) is left open, said in
  // the log, and closed by a later release (a lost server) or init (a
  // frozen one) once it can be. While one left open for a freeze is still
  // frozen, the listing and init answer SND_ERROR_DEVICE at once.
  int (*free)(void);
  int (*setDevice)(uint32_t device);
  uint32_t (*getDevice)(void);  // UINT32_MAX when none
  int (*getInfo)(snd_lowlatency_info* info);
  double (*getRate)(void);         // 0 on failure
  int (*canSetRate)(double rate);  // only the server's own rate
  int (*setRate)(double rate);     // succeeds only for the server's rate
  // Starts processing (buflen and threads are accepted; JACK decides).
  int (*start)(uint32_t buflen, uint32_t threads);
  // Stops processing once no cycle is inside a channel procedure. The wait
  // is bounded (a procedure that never returns, a server that died during
  // a late cycle): then the device is stopped all the same and the call
  // answers 0 with SND_ERROR_BUSY; cycleInside tells when that cycle left,
  // and start answers SND_ERROR_BUSY until then.
  int (*stop)(void);
  // 0 also once the server went away. A server that stopped answering
  // without going away (no cycle while started) still counts as started:
  // see isFrozen. After a second of that, stop and free skip the calls
  // that would wait for its answer.
  int (*isStarted)(void);
  uint32_t (*getLatency)(int input);  // frames, (uint32_t)-1 on failure
  // Channel set-up; refused (SND_ERROR_START) while started, except volumes.
  int (*channelEnable)(int input, uint32_t channel, snd_lowlatency_proc proc, void* user);
  int (*channelJoin)(int input, uint32_t channel, int32_t channel2);      // -1 unjoins
  int (*channelSetFormat)(int input, uint32_t channel, uint32_t format);  // float only
  int (*channelSetRate)(int input, uint32_t channel, double rate);        // the server's rate only
  // Resets channel (-1: every channel of that side): SND_LL_RESET_* flags.
  int (*channelReset)(int input, int32_t channel, uint32_t flags);
  // Channel -1 is the side's master volume. 0..1 (clamped).
  int (*channelSetVolume)(int input, int32_t channel, float volume);
  float (*channelGetVolume)(int input, int32_t channel);  // -1 on failure
  // Frames processed since start (the process callback's count).
  uint64_t (*getFramesProcessed)(void);
  // Closes the connection to a server that went away, so that no client of
  // it is left in the process when it comes back (the library's shared
  // state would mix the old server's with the new one's). The device stays
  // open in name: stop and free answer as before, start fails. The engine
  // calls it on each tick. 1 when a connection was closed (the open
  // device's, or one a free left open); 0 at once while a cycle, or the
  // library's notification thread, is still inside the lost client
  // (closing it would cancel either wherever it is), so the caller asks
  // again later. Until then the listing and init answer SND_ERROR_BUSY.
  int (*releaseLost)(void);
  // 1 while a process cycle of the device is inside its callback, where it
  // may call a channel procedure: after a stop that gave up (SND_ERROR_BUSY),
  // what such a procedure reads must not be freed while this answers 1.
  // 0 without a device (closing one ends its cycles).
  int (*cycleInside)(void);
  // 1 while the started device's server, which did not go away, has given
  // no cycle for 5 s and at least 8 of its periods: a freeze, which the
  // engine says, and takes back by itself once this answers 0 again.
  int (*isFrozen)(void);
} snd_lowlatency_api;

// ---- encoder: WAV writer, command-line encoder, their queue ------------------------
typedef struct snd_encoder_api {
  snd_module_header header;

  // Attaches a WAV writer to a channel (SND_ENCODE_PCM required): every byte
  // the channel produces from now on is written, in the channel's sample
  // format, through a queue that a writer thread drains. The header is
  // patched on stop; a file that would pass the part size continues in a
  // new part "<name>-2.wav", "<name>-3.wav", ...
  uint32_t (*encodeStartFile)(uint32_t channel, const char* path, uint32_t flags);
  // Attaches a command-line encoder: argv[0] (looked up on PATH when it has
  // no slash) is started with the argument vector, never through a shell,
  // and reads a WAV stream (header with unknown sizes) on its standard input.
  uint32_t (*encodeStartCommand)(uint32_t channel, const char* const* argv, uint32_t flags);
  // Stops after everything queued is written (waits for it); 1 on success.
  int (*encodeStop)(uint32_t handle);
  // queue != 0: returns at once; the queue is written out and the encoder
  // freed in the background. queue == 0: as encodeStop. The module's
  // shutdown waits for every encoder still being finished, 10 s at most in
  // all; one not finished by then is named in the log with what held it up,
  // and left to finish, or not, until the process ends.
  int (*encodeStopEx)(uint32_t handle, int queue);
  uint64_t (*encodeGetCount)(uint32_t handle, uint32_t count);  // (uint64_t)-1 on failure
  uint32_t (*encodeIsActive)(uint32_t handle);
  int (*encodeSetConfig)(uint32_t option, uint64_t value);
  // Why an encoder that is no longer active stopped taking audio: the
  // system's error number of the write that failed (ENOSPC when the disk is
  // full), 0 when it has not failed or cannot tell (a command's pipe gives
  // no number), -1 for no such encoder (SND_ERROR_HANDLE).
  int (*encodeGetError)(uint32_t handle);
} snd_encoder_api;

typedef struct snd_init {
  uint32_t abi_version;
  uint32_t size;
  snd_log_fn log;  // the host's log sink; may be null
  void* log_user;
  const snd_core_api* core;
  const snd_mix_api* mix;
  const snd_fx_api* fx;
  const snd_plugin_api* plugin;
  const snd_lowlatency_api* lowlatency;
  const snd_encoder_api* encoder;
  // The host's set-up for a thread a module starts (its signal stack);
  // called first thing on that thread. May be null.
  void (*thread_start)(void);
  // Where the core finds its decoder module (FFmpeg's side of file
  // decoding), loaded on the first file opened; null: beside the core
  // module's own file.
  const char* decode_module;
} snd_init;

// The entry points, one per module (the program resolves them by name).
typedef const snd_core_api* (*snd_core_entry_fn)(uint32_t abi_version);
typedef const snd_mix_api* (*snd_mix_entry_fn)(uint32_t abi_version);
typedef const snd_fx_api* (*snd_fx_entry_fn)(uint32_t abi_version);
typedef const snd_plugin_api* (*snd_plugin_entry_fn)(uint32_t abi_version);
typedef const snd_lowlatency_api* (*snd_lowlatency_entry_fn)(uint32_t abi_version);
typedef const snd_encoder_api* (*snd_encoder_entry_fn)(uint32_t abi_version);

#define SND_CORE_ENTRY "orvato_sound_core_entry"
#define SND_MIX_ENTRY "orvato_sound_mix_entry"
#define SND_FX_ENTRY "orvato_sound_fx_entry"
#define SND_PLUGIN_ENTRY "orvato_sound_plugin_entry"
#define SND_LOWLATENCY_ENTRY "orvato_sound_lowlatency_entry"
#define SND_ENCODER_ENTRY "orvato_sound_encoder_entry"

#ifdef __cplusplus
}  // extern "C"

namespace dj::snd {

// The tables in use; all null until bindModules succeeded.
struct Api {
  const snd_core_api* core = nullptr;
  const snd_mix_api* mix = nullptr;
  const snd_fx_api* fx = nullptr;
  const snd_plugin_api* plugin = nullptr;
  const snd_lowlatency_api* lowlatency = nullptr;
  const snd_encoder_api* encoder = nullptr;
  // Counts the bindings made in this process (0 while unbound): what was
  // learnt from the modules, such as which plug-ins load, holds while it is
  // the same.
  uint64_t binding = 0;
};

struct ModuleEntries {
  snd_core_entry_fn core = nullptr;
  snd_mix_entry_fn mix = nullptr;
  snd_fx_entry_fn fx = nullptr;
  snd_plugin_entry_fn plugin = nullptr;
  snd_lowlatency_entry_fn lowlatency = nullptr;
  snd_encoder_entry_fn encoder = nullptr;
};

const Api& api();
inline const snd_core_api& core() { return *api().core; }
inline const snd_mix_api& mix() { return *api().mix; }
inline const snd_encoder_api& encoder() { return *api().encoder; }
inline const snd_lowlatency_api& lowlatency() { return *api().lowlatency; }
inline const snd_fx_api& fx() { return *api().fx; }
inline const snd_plugin_api& plugin() { return *api().plugin; }

// Asks every entry for its table, checks the generation, and initialises
// each module with the host's log sink and all the tables. Whoever obtained
// the entries (the loader of the embedded modules, or a test that links
// them) calls this once; false leaves nothing bound.
// threadStart, when given, runs first on every thread a module starts.
// decodeModule, when given, is the decoder module's file (see snd_init).
bool bindModules(const ModuleEntries& entries, snd_log_fn log, void* logUser,
                 void (*threadStart)(void) = nullptr, const char* decodeModule = nullptr);
// Shuts the modules down (reverse order) and clears the tables.
void unbindModules();

}  // namespace dj::snd
#endif
