#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "app/controlvalue.h"
#include "app/settingsrecords.h"
#include "app/uiactions.h"

namespace dj::tools {

// What one offline render does: how long, which files start on the decks,
// which actions reach the engine when, and where the master output goes.
struct RenderJob {
  struct Action {
    UIActionEnum action = UI_nothing;
    int channel = 0;
    control_value value;
    double seconds = 0.0;
  };

  // A tempo and first beat for a deck's file, handed to the deck as the
  // track analysis hands its results.
  struct Grid {
    double bpm = 0.0;  // 0: none given
    double firstBeatSeconds = 0.0;
  };

  // A sound for a sampler pad: deck 1..2, pad 1..4, looping or one-shot.
  struct Pad {
    int deck = 1;
    int pad = 1;
    QString file;
    bool loop = false;
  };

  // A file loaded on a deck during the render (deck 1 or 2).
  struct Load {
    int deck = 1;
    QString file;
    double seconds = 0.0;
  };

  // A sound for a step-sequencer row: deck 1..2, row 1..4.
  struct Row {
    int deck = 1;
    int row = 1;
    QString file;
  };

  QString output;
  double seconds = 0.0;
  std::array<QString, 2> files;  // deck 1 and deck 2; empty: nothing loaded
  std::array<Grid, 2> grids;     // deck 1 and deck 2
  std::vector<Action> actions;   // in the order given
  std::vector<Pad> pads;         // loaded after the decks' files
  std::vector<Load> loads;       // during the render, in time order
  std::vector<double> outputRebuilds;  // times the engine closes and opens its outputs again
  std::vector<Row> rows;         // loaded after the pads
  int limiter = -1;              // the master limiter: 1 on, 0 off, -1 as configured
  // The master recorder's options: its folder (empty: as configured), its
  // format (0 WAV, 1 MP3, -1 as configured) and its split size in KiB (0:
  // as configured).
  QString recordDirectory;
  int recordFormat = -1;
  double recordSplitKiB = 0.0;
  // The library's working playlist and automix queue (empty: no library),
  // and automix's fade length in whole seconds (-1: as configured).
  QStringList playlist;
  int fadeSeconds = -1;
  // The mixer settings (crossfader curves, EQ type) the engine starts
  // with; none: the published ones (see mixerSettings).
  std::optional<cfg_mixer> mixer;

  // `mixer`, else the published mixer settings: the program's factory
  // settings in the tools, which publish them at their start.
  cfg_mixer mixerSettings() const;

  // "ACTION CHANNEL VALUE TIME": an action name, a channel, a control value
  // in its text form and the time in seconds, separated by blanks. False
  // with the reason in `error`.
  static bool parseAction(const QString& text, Action* action, QString* error);
  // "BPM@FIRSTBEAT": a positive tempo and the first beat's time in seconds,
  // e.g. "128@0.1".
  static bool parseGrid(const QString& text, Grid* grid, QString* error);
  // "D.P=FILE": deck D (1 or 2), pad P (1 to 4) and the file.
  static bool parsePad(const QString& text, Pad* pad, QString* error);
  // "D=FILE@SECONDS": deck D (1 or 2), the file and the time.
  static bool parseLoad(const QString& text, Load* load, QString* error);
  // The command line without the program name:
  //   -o OUT.wav -t SECONDS [-1 FILE] [-2 FILE] [--bpm1 BPM@FIRSTBEAT] [--bpm2 BPM@FIRSTBEAT]
  //   [--pad D.P=FILE] [--pad-loop D.P=FILE] [--seq D.R=FILE] [--load D=FILE@SECONDS]
  //   [--rebuild-outputs SECONDS] [--limiter on|off] [--record DIR]
  //   [--record-format wav|mp3] [--record-split KIB] [--playlist FILE,FILE,...]
  //   [--fade SECONDS] [-a "ACTION CHANNEL VALUE TIME"]...
  static bool parseArguments(const QStringList& arguments, RenderJob* job, QString* error);
  static QString usage();
};

}  // namespace dj::tools
