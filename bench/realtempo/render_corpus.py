#!/usr/bin/python3
"""Renders the real-music tempo corpus listed in manifest.tsv.

    bench/realtempo/render_corpus.py [--install] OUTDIR

--install first installs the Debian packages the recordings and renderers
come from (as root). Every tempo in the manifest is read again from its
source file (MIDI tempo events, the module player's own tempo, the Hydrogen
song's <bpm>), and so is every MIDI file's first beat (its first note); a
recording whose source disagrees, or whose tempo changes within the rendered
part, stops the script. The audio is not kept in the repository: the
packages' licences allow it, but it is large and made again in a few
minutes. Needs python3-mido (Debian's python3, not a venv).
"""

import concurrent.futures
import ctypes
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

import mido

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 90
RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
WADS = "/usr/share/games/doom"
PACKAGES = [
    "fluidsynth", "fluid-soundfont-gm", "openmpt123", "libopenmpt0", "hydrogen",
    "hydrogen-data", "freedoom", "planetblupi-music-midi", "tecnoballz-data",
    "pingus-data", "python3-mido", "sox",
]
PIANO, STRINGS = 0, 48


def manifest():
    rows = []
    with open(os.path.join(HERE, "manifest.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, kind, package, source, render, bpm, first, origin = line.rstrip("\n").split("\t")
            rows.append(dict(name=name, kind=kind, package=package, source=source,
                             render=render, bpm=float(bpm), first=float(first), origin=origin))
    return rows


def wad_lump(wad, lump):
    with open(os.path.join(WADS, wad), "rb") as f:
        data = f.read()
    _, count, table = struct.unpack_from("<4sii", data, 0)
    for i in range(count):
        pos, size, name = struct.unpack_from("<ii8s", data, table + 16 * i)
        if name.rstrip(b"\0").decode() == lump:
            return data[pos:pos + size]
    raise SystemExit(f"{wad}: no lump {lump}")


def midi_bytes(source):
    if ":" in source:
        wad, lump = source.split(":")
        return wad_lump(wad, lump)
    with open(source, "rb") as f:
        return f.read()


def midi_tempo(midi):
    """The file's one tempo, in quarter notes a minute."""
    tempos = set()
    for message in mido.merge_tracks(midi.tracks):
        if message.type == "set_tempo":
            tempos.add(round(mido.tempo2bpm(message.tempo), 2))
    if len(tempos) != 1:
        raise SystemExit(f"tempo changes: {sorted(tempos)}")
    return tempos.pop()


def first_note(midi, bpm):
    """Seconds to the file's first note at its one tempo."""
    ticks = 0
    for message in mido.merge_tracks(midi.tracks):
        ticks += message.time
        if message.type == "note_on" and message.velocity > 0:
            return ticks / midi.ticks_per_beat * 60.0 / bpm
    raise SystemExit("no notes")


def rearranged(midi, render):
    """The file without percussion, and for piano/strings one instrument."""
    if render == "fluidsynth":
        return midi
    program = {"fluidsynth-piano": PIANO, "fluidsynth-strings": STRINGS}.get(render)
    for track in midi.tracks:
        kept = []
        carry = 0
        for message in track:
            drop = hasattr(message, "channel") and message.channel == 9
            if drop:
                carry += message.time
                continue
            message = message.copy(time=message.time + carry)
            carry = 0
            if program is not None and message.type == "program_change":
                message = message.copy(program=program)
            kept.append(message)
        track[:] = kept
    if program is not None:
        # Parts that never choose an instrument play the piano by default.
        for channel in range(16):
            if channel != 9:
                midi.tracks[0].insert(0, mido.Message("program_change", channel=channel,
                                                      program=program, time=0))
    return midi


def render_midi(row, wav):
    midi = mido.MidiFile(file=io.BytesIO(midi_bytes(row["source"])))
    bpm = midi_tempo(midi)
    midi = rearranged(midi, row["render"])
    first = first_note(midi, bpm)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "song.mid")
        midi.save(path)
        # Read from a pipe and stopped at the length wanted: some of these
        # files leave the synthesizer rendering silence for ever.
        synth = subprocess.Popen(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-T",
                                  "raw", "-O", "s16", "-E", "little", "-F", "/dev/stdout",
                                  SOUNDFONT, path], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        pcm = synth.stdout.read(SECONDS * RATE * 4)
        synth.kill()
        synth.wait()
    with wave.open(wav, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(pcm)
    return bpm, first


class Player:
    """libopenmpt, the library openmpt123 plays with, asked for its tempo."""

    def __init__(self):
        lib = ctypes.CDLL("libopenmpt.so.0")
        lib.openmpt_module_create_from_memory2.restype = ctypes.c_void_p
        lib.openmpt_module_create_from_memory2.argtypes = [ctypes.c_char_p, ctypes.c_size_t] + [
            ctypes.c_void_p] * 7
        lib.openmpt_module_get_current_estimated_bpm.restype = ctypes.c_double
        lib.openmpt_module_get_current_estimated_bpm.argtypes = [ctypes.c_void_p]
        lib.openmpt_module_read_interleaved_float_stereo.restype = ctypes.c_size_t
        lib.openmpt_module_read_interleaved_float_stereo.argtypes = [
            ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t, ctypes.c_void_p]
        lib.openmpt_module_destroy.argtypes = [ctypes.c_void_p]
        self.lib = lib

    def tempo(self, path):
        with open(path, "rb") as f:
            data = f.read()
        module = self.lib.openmpt_module_create_from_memory2(data, len(data), *([None] * 7))
        if not module:
            raise SystemExit(f"{path}: not a module")
        block = 4410
        buffer = (ctypes.c_float * (2 * block))()
        tempos = set()
        done = 0
        while done < SECONDS * RATE:
            got = self.lib.openmpt_module_read_interleaved_float_stereo(module, RATE, block, buffer)
            if got == 0:
                break
            done += got
            if done < RATE // 2:
                continue  # the first row may set the tempo a few ticks in
            tempos.add(round(self.lib.openmpt_module_get_current_estimated_bpm(module), 2))
        self.lib.openmpt_module_destroy(module)
        if len(tempos) != 1:
            raise SystemExit(f"{path}: tempo changes: {sorted(tempos)}")
        return tempos.pop()


def render_module(row, wav, player):
    bpm = player.tempo(row["source"])
    subprocess.run(["openmpt123", "--quiet", "--batch", "--samplerate", str(RATE), "--no-float",
                    "--end-time", str(SECONDS), "--force", "-o", wav, row["source"]], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return bpm, 0.0


def render_hydrogen(row, wav):
    with open(row["source"], encoding="utf-8") as f:
        text = f.read()
    bpm = float(text.split("<bpm>", 1)[1].split("<", 1)[0])
    if "<tempoMarker" in text:
        raise SystemExit(f"{row['source']}: tempo changes")
    subprocess.run(["h2cli", "-s", row["source"], "-r", str(RATE), "-b", "16", "-o", wav],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return bpm, 0.0


def main():
    args = sys.argv[1:]
    if args and args[0] == "--install":
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", *PACKAGES],
                       check=True)
        args = args[1:]
    if len(args) != 1:
        raise SystemExit(__doc__)
    out = args[0]
    os.makedirs(out, exist_ok=True)
    player = Player()
    wrong = []

    def render(row):
        wav = os.path.join(out, row["name"] + ".wav")
        if os.path.exists(wav):
            return
        whole = os.path.join(out, row["name"] + ".whole.wav")
        if row["render"].startswith("fluidsynth"):
            bpm, first = render_midi(row, whole)
        elif row["render"] == "openmpt123":
            bpm, first = render_module(row, whole, player)
        else:
            bpm, first = render_hydrogen(row, whole)
        if abs(bpm - row["bpm"]) > 0.005:
            wrong.append(f"{row['name']}: the source says {bpm} BPM, the manifest {row['bpm']}")
            return
        if abs(first - row["first"]) > 0.0005:
            wrong.append(f"{row['name']}: the first beat is at {first:.4f} s, the manifest says "
                         f"{row['first']}")
            return
        # 16-bit stereo at 44.1 kHz, the first SECONDS seconds.
        subprocess.run(["sox", "-V1", whole, "-b", "16", "-c", "2", "-r", str(RATE), wav, "trim", "0",
                        str(SECONDS)], check=True)
        os.remove(whole)
        print(f"{row['name']}\t{row['bpm']}\t{row['kind']}", flush=True)

    rows = manifest()
    # Three at a time; Hydrogen's command-line player one at a time after.
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for done in pool.map(render, [r for r in rows if r["render"] != "h2cli"]):
            del done
    for row in rows:
        if row["render"] == "h2cli":
            render(row)
    if wrong:
        raise SystemExit("\n".join(wrong))
    shutil.copy(os.path.join(HERE, "manifest.tsv"), os.path.join(out, "manifest.tsv"))


if __name__ == "__main__":
    main()
