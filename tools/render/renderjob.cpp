/*
 * Turns the render tool's command line into a job and checks it on the way. The argument loop
 * takes options in pairs of name and value, and hands the compound values (actions, tempos, pads,
 * loads) to small parsers that can also be used alone. Every parser returns false at the first
 * fault and writes a message naming the offending text. Files are not opened here, so a missing
 * one passes.
 */
#include "tools/render/renderjob.h"

#include <QRegularExpression>
#include <cmath>

#include "app/appsettings.h"

namespace dj::tools {

namespace {

// Returns false so that a parser can report and leave in one statement; `error` may be null.
bool fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

QString RenderJob::usage() {
  return QStringLiteral(
      "usage: render -o OUT.wav -t SECONDS [-1 FILE] [-2 FILE] "
      "[--bpm1 BPM@FIRSTBEAT] [--bpm2 BPM@FIRSTBEAT] "
      "[--pad D.P=FILE] [--pad-loop D.P=FILE] [--seq D.R=FILE] [--load D=FILE@SECONDS] "
      "[--rebuild-outputs SECONDS] [--limiter on|off] "
      "[--record DIR] [--record-format wav|mp3] [--record-split KIB] "
      "[--playlist FILE,FILE,...] [--fade SECONDS] "
      "[-a \"ACTION CHANNEL VALUE TIME\"]...");
}

// The published settings are read at each call, not when the job is parsed.
cfg_mixer RenderJob::mixerSettings() const {
  return mixer ? *mixer : app_settings::published()->mixer_options;
}

// `action` is written only after the field count, name, channel and time have passed, so a failure
// leaves it untouched. Runs of blanks count as one separator, but a value containing a blank makes
// five fields and is refused.
bool RenderJob::parseAction(const QString& text, Action* action, QString* error) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList fields = text.split(blanks, Qt::SkipEmptyParts);
  if (fields.size() != 4)
    return fail(error,
                QStringLiteral("action \"%1\": expected ACTION CHANNEL VALUE TIME").arg(text));

  const UIActionEnum which = parse_action_name(fields[0]);
  // `UI_nothing` is both the result for an unknown name and a real action, so the text decides:
  // "Nothing" passes, a misspelt name does not.
  if (which == UI_nothing && fields[0].compare(QLatin1String("nothing"), Qt::CaseInsensitive) != 0)
    return fail(error, QStringLiteral("action \"%1\": unknown action %2").arg(text, fields[0]));

  const int channel = parse_channel(fields[1]);
  // The default channel is ambiguous in the same way and is accepted only when written as "0" or
  // "default".
  if (channel == kChannelDefault && fields[1] != QLatin1String("0") &&
      fields[1].compare(QLatin1String("default"), Qt::CaseInsensitive) != 0)
    return fail(error, QStringLiteral("action \"%1\": unknown channel %2").arg(text, fields[1]));

  bool ok = false;
  const double seconds = fields[3].toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds < 0.0)
    return fail(error, QStringLiteral("action \"%1\": bad time %2").arg(text, fields[3]));

  action->action = which;
  action->channel = channel;
  action->value = parse_control_value(fields[2]);
  // Sent as a control sends it when pressed.
  action->value.pressed = true;
  action->seconds = seconds;
  return true;
}

bool RenderJob::parseGrid(const QString& text, Grid* grid, QString* error) {
  const QStringList parts = text.split(QLatin1Char('@'));
  bool bpmOk = false, firstOk = false;
  const double bpm = parts.size() == 2 ? parts[0].toDouble(&bpmOk) : 0.0;
  const double first = parts.size() == 2 ? parts[1].toDouble(&firstOk) : 0.0;
  if (!bpmOk || !firstOk || !std::isfinite(bpm) || bpm <= 0.0 || !std::isfinite(first) ||
      first < 0.0)
    return fail(error, QStringLiteral("tempo \"%1\": expected BPM@FIRSTBEAT").arg(text));
  grid->bpm = bpm;
  grid->firstBeatSeconds = first;
  return true;
}

bool RenderJob::parsePad(const QString& text, Pad* pad, QString* error) {
  // The first "=" ends the pad number and the rest is the file, so "1.3=a=b.wav" means deck 1, pad
  // 3, file "a=b.wav".
  static const QRegularExpression form(QStringLiteral("^([12])\\.([1-4])=(.+)$"));
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch())
    return fail(error, QStringLiteral("pad \"%1\": expected D.P=FILE (deck 1-2, pad 1-4)").arg(text));
  pad->deck = match.captured(1).toInt();
  pad->pad = match.captured(2).toInt();
  pad->file = match.captured(3);
  return true;
}

bool RenderJob::parseLoad(const QString& text, Load* load, QString* error) {
  static const QRegularExpression form(QStringLiteral("^([12])=(.+)@([^@]+)$"));
  const QRegularExpressionMatch match = form.match(text);
  bool ok = false;
  // Without a match `ok` stays false, so the one test below covers both a wrong form and a bad
  // number.
  const double seconds = match.hasMatch() ? match.captured(3).toDouble(&ok) : 0.0;
  if (!ok || !std::isfinite(seconds) || seconds < 0.0)
    return fail(error, QStringLiteral("load \"%1\": expected D=FILE@SECONDS (deck 1-2)").arg(text));
  load->deck = match.captured(1).toInt();
  load->file = match.captured(2);
  load->seconds = seconds;
  return true;
}

// The job is reset first, so nothing from an earlier parse survives; after a failure it holds the
// options read so far. Repeating a single-valued option replaces its value, while pads, rows,
// loads, rebuilds and actions add up.
bool RenderJob::parseArguments(const QStringList& arguments, RenderJob* job, QString* error) {
  *job = RenderJob();
  bool haveSeconds = false;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    // Every option takes a value, and the next argument is used even if it looks like an option:
    // "-o -t 5" sets the output to "-t" and then fails with "5 needs a value".
    if (i + 1 >= arguments.size())
      return fail(error, QStringLiteral("%1 needs a value").arg(option));
    const QString& value = arguments[++i];
    if (option == QLatin1String("-o")) {
      job->output = value;
    } else if (option == QLatin1String("-t")) {
      bool ok = false;
      job->seconds = value.toDouble(&ok);
      if (!ok || !std::isfinite(job->seconds) || job->seconds <= 0.0)
        return fail(error, QStringLiteral("-t: bad duration %1").arg(value));
      haveSeconds = true;
    } else if (option == QLatin1String("-1") || option == QLatin1String("-2")) {
      job->files[option == QLatin1String("-1") ? 0 : 1] = value;
    } else if (option == QLatin1String("--bpm1") || option == QLatin1String("--bpm2")) {
      if (!parseGrid(value, &job->grids[option == QLatin1String("--bpm1") ? 0 : 1], error))
        return false;
    } else if (option == QLatin1String("--pad") || option == QLatin1String("--pad-loop")) {
      Pad pad;
      if (!parsePad(value, &pad, error)) return false;
      pad.loop = option == QLatin1String("--pad-loop");
      job->pads.push_back(pad);
    } else if (option == QLatin1String("--load")) {
      Load load;
      if (!parseLoad(value, &load, error)) return false;
      job->loads.push_back(load);
    } else if (option == QLatin1String("--rebuild-outputs")) {
      bool ok = false;
      const double seconds = value.toDouble(&ok);
      if (!ok || !std::isfinite(seconds) || seconds < 0.0)
        return fail(error, QStringLiteral("--rebuild-outputs: bad time %1").arg(value));
      job->outputRebuilds.push_back(seconds);
    } else if (option == QLatin1String("--limiter")) {
      if (value != QLatin1String("on") && value != QLatin1String("off"))
        return fail(error, QStringLiteral("--limiter: expected on or off, not %1").arg(value));
      // Either word overrides the -1 that leaves the limiter as configured.
      job->limiter = value == QLatin1String("on") ? 1 : 0;
    } else if (option == QLatin1String("--record")) {
      job->recordDirectory = value;
    } else if (option == QLatin1String("--record-format")) {
      if (value != QLatin1String("wav") && value != QLatin1String("mp3"))
        return fail(error, QStringLiteral("--record-format: expected wav or mp3, not %1").arg(value));
      job->recordFormat = value == QLatin1String("mp3") ? 1 : 0;
    } else if (option == QLatin1String("--record-split")) {
      bool ok = false;
      job->recordSplitKiB = value.toDouble(&ok);
      // Sizes below 1 are refused, which also keeps out the 0 that means as configured; fractions
      // such as 1.5 pass.
      if (!ok || !std::isfinite(job->recordSplitKiB) || job->recordSplitKiB < 1.0)
        return fail(error, QStringLiteral("--record-split: bad size %1").arg(value));
    } else if (option == QLatin1String("--playlist")) {
      // Empty entries are dropped: "a.wav,,b.wav" gives two files and "," gives none, which fails.
      // A file name containing a comma cannot be given.
      job->playlist = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
      if (job->playlist.isEmpty())
        return fail(error, QStringLiteral("--playlist: no file in %1").arg(value));
    } else if (option == QLatin1String("--fade")) {
      bool ok = false;
      // Whole seconds only, so "2.5" is refused. 0 is a valid length, unlike -1, which stands for
      // as configured.
      job->fadeSeconds = value.toInt(&ok);
      if (!ok || job->fadeSeconds < 0)
        return fail(error, QStringLiteral("--fade: bad length %1").arg(value));
    } else if (option == QLatin1String("--seq")) {
      // Rows share the pads' form and limits: "2.3=hat.wav" becomes deck 2, row 3. A malformed row
      // is therefore reported with the pad message.
      Pad pad;
      if (!parsePad(value, &pad, error)) return false;
      job->rows.push_back({pad.deck, pad.pad, pad.file});
    } else if (option == QLatin1String("-a")) {
      Action action;
      if (!parseAction(value, &action, error)) return false;
      job->actions.push_back(action);
    } else {
      return fail(error, QStringLiteral("unknown option %1").arg(option));
    }
  }
  // Checked after the loop because options may come in any order. An empty value for -o counts as
  // missing.
  if (job->output.isEmpty()) return fail(error, QStringLiteral("-o is missing"));
  if (!haveSeconds) return fail(error, QStringLiteral("-t is missing"));
  return true;
}

}  // namespace dj::tools
