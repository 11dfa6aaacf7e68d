// A text zone's template: which codes its lines use, and the text each code
// stands for.
#include <QFileInfo>
#include <QTime>
#include <cmath>
#include <limits>

#include "app/appsettings.h"
#include "app/clock.h"
#include "app/keynames.h"
#include "app/tracescope.h"
#include "skin/controls/textzoneview.h"

namespace dj::view {

namespace {

// The template codes; a code's number is its position.
constexpr QLatin1String kCodes[textzone_view::kCodeCount] = {
    QLatin1String("%alert"),
    QLatin1String("%title"),
    QLatin1String("%author"),
    QLatin1String("%album"),
    QLatin1String("%fullhour"),
    QLatin1String("%hour"),
    QLatin1String("%counter"),
    QLatin1String("%pitchrange"),
    QLatin1String("%pitch"),
    QLatin1String("%key"),
    QLatin1String("%pkey"),
    QLatin1String("%timesignature"),
    QLatin1String("%time"),
    QLatin1String("%Ptime"),
    QLatin1String("%Btime"),
    QLatin1String("%spent"),
    QLatin1String("%Pspent"),
    QLatin1String("%Bspent"),
    QLatin1String("%Bleft"),
    QLatin1String("%left"),
    QLatin1String("%Pleft"),
    QLatin1String("%namecue"),
    QLatin1String("%cue"),
    QLatin1String("%Pcue"),
    QLatin1String("%Bcue"),
    QLatin1String("%tocue"),
    QLatin1String("%Ptocue"),
    QLatin1String("%Btocue"),
    QLatin1String("%fromcue"),
    QLatin1String("%Pfromcue"),
    QLatin1String("%Bfromcue"),
    QLatin1String("%start"),
    QLatin1String("%Pstart"),
    QLatin1String("%end"),
    QLatin1String("%Pend"),
    QLatin1String("%tostart"),
    QLatin1String("%Ptostart"),
    QLatin1String("%fromstart"),
    QLatin1String("%Pfromstart"),
    QLatin1String("%fromend"),
    QLatin1String("%Pfromend"),
    QLatin1String("%totalinfo"),
    QLatin1String("%bpm"),
    QLatin1String("%Pbpm"),
    QLatin1String("%level"),
    QLatin1String("%comment"),
    QLatin1String("%currenteffect"),
    QLatin1String("%maineffect"),
    QLatin1String("%arranger_sample"),
    QLatin1String("%mainsample"),
    QLatin1String("%sample"),
    QLatin1String("%loop"),
    QLatin1String("%effect"),
    QLatin1String("%pitch_percent"),
    QLatin1String("%cpu"),
    QLatin1String("%peffect1_param1"),
    QLatin1String("%peffect2_param1"),
    QLatin1String("%peffect3_param1"),
};

// Indexed by m_pitchRangeIndex; code_value checks the index against 0 to 9, so a longer table
// needs that bound changed too.
const int kPitchRanges[10] = {6, 8, 10, 12, 16, 20, 25, 33, 50, 100};
// Indexed by log2(8 * beats): entry 0 is an eighth of a beat, entry 3 one beat, entry 8 thirty-two
// beats.
const char* const kLoopNames[9] = {"1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32"};

}  // namespace

// Codes compared with their letter case.
bool textzone_view::exactCode(int code) {
  return code == PitchPercent || code == Cpu || code == PEffect1 || code == PEffect2 ||
         code == PEffect3 || code == Sample;
}

// Codes that take the digits after them.
bool textzone_view::numberedCode(int code) {
  // The range test leans on the cue codes standing together in kCodes, from "%namecue" to
  // "%Bfromcue". A code inserted between them would start to swallow the digits after it.
  return code == Sample || code == Effect || (code >= NameCue && code <= BFromCue);
}

QString textzone_view::number(double value, int decimals) {
  return QString::number(value, 'f', decimals);  // QString::number ignores the locale
}

// Rebuilds the flags from the current line's template. format_text, code_value and live_template
// all read them, so this has to run after the current line or its template changes and before the
// next formatting.
void textzone_view::compute_flags() {
  m_present.fill(false);
  m_group.fill(false);
  if (m_current >= m_lines.size()) return;
  const QString& format = m_lines[m_current].format;
  // A plain substring search, so a code also counts as present inside a longer one: "%pitchrange"
  // alone marks Pitch as well.
  for (int code = 0; code < kCodeCount; ++code)
    m_present[code] = format.contains(kCodes[code], Qt::CaseInsensitive);
  m_group[SampleGroup] = any_present({Sample, MainSample});
  m_group[EffectGroup] = any_present({CurrentEffect, MainEffect});
  m_group[PositionGroup] = any_present({PSpent, PLeft});
  // Wider than the position group because the distances to and from a cue subtract the deck's
  // position.
  m_needsPositions = m_group[PositionGroup] || any_present({ToCue, PToCue, FromCue, PFromCue});
  // The codes read from the tempo ratio: a change of it redraws them.
  m_group[TempoGroup] = any_present({PBpm, PTime, PLeft, PCue, PToCue, PFromCue, PitchPercent});
  m_group[BpmGroup] = any_present({Bpm, PBpm});
  m_group[PitchGroup] = any_present({Pitch, PitchRange});
  m_group[KeyGroup] = any_present({Key, PKey});
}

// --- Formatting -----------------------------------------------------------------

QString textzone_view::format_time(qint64 ms) {
  // The smallest qint64 has no positive counterpart, so negating it below would overflow.
  if (ms == std::numeric_limits<qint64>::min()) return QStringLiteral("--:--:--");
  const bool negative = ms < 0;
  if (negative) ms = -ms;
  // For 3725000 ms this is 3725 s, which splits into 1 hour, 2 minutes and 5 seconds and reads "
  // 1:02:05".
  const qint64 s = ms / 1000;
  const qint64 seconds = s % 60;
  const qint64 hours = s / 3600;
  const qint64 minutes = (s - hours * 3600) / 60;
  if (hours >= 100) return QStringLiteral("--:--:--");
  // The leading space takes the place of the minus sign. The sign is kept even when the rest
  // rounds down to zero: -500 ms reads "-0:00:00".
  QString text = negative ? QStringLiteral("-") : QStringLiteral(" ");
  text += QString::number(hours);
  text += minutes < 10 ? QStringLiteral(":0") : QStringLiteral(":");
  text += QString::number(minutes);
  text += seconds < 10 ? QStringLiteral(":0") : QStringLiteral(":");
  text += QString::number(seconds);
  return text;
}

QString textzone_view::format_seconds(double seconds) {
  // 100 hours and more show as "--:--:--" anyway; beyond that the product
  // would not fit the integer.
  if (!std::isfinite(seconds) || std::abs(seconds) >= 360000.0) return QStringLiteral("--:--:--");
  // The cast cuts toward zero, so 1.9999 s becomes 1999 ms and shows as one second.
  return format_time(qint64(seconds * 1000.0));
}

// True when the text must be formatted afresh on each call; format_text then skips its 0.1 second
// cache. The answer comes from the flags of compute_flags.
bool textzone_view::live_template() const {
  return m_editable || m_group[PositionGroup] || m_group[BpmGroup] || m_group[PitchGroup] ||
         present(PEffect1) || present(Title) || present(Author) || present(PTime) ||
         m_group[KeyGroup];
}

// Index 0 never matches, so a code without digits, which arrives here as number 0, reads "not
// set". The loop does not stop at a match: of two cues with the same index the later one wins.
QString textzone_view::cue_value(int code, int number) const {
  const AudioCue* found = nullptr;
  for (const AudioCue& cue : m_cues) {
    if (cue.index == number && cue.index != 0) found = &cue;
  }
  // Tested before the beat codes, so "%Bcue3" reads "not set" until cue 3 exists and "not
  // implemented" afterwards.
  if (!found) return QStringLiteral("not set");
  if (code == BCue || code == BToCue || code == BFromCue) return QStringLiteral("not implemented");
  const double pos = found->time;
  // A zone on another channel has no deck position and measures from the track's start.
  double cur = (m_channel == 1 || m_channel == 2) ? m_positions.deck[m_channel - 1] : 0.0;
  switch (code) {
    case NameCue:
      return QStringLiteral("Cue ") + QString::number(number);
    case Cue:
      return format_seconds(pos);
    case PCue:
      // Dividing by the tempo ratio gives the time as played: a cue at 60 s with a ratio of 1.25
      // shows 48 s. A ratio of zero gives no finite number, which format_seconds shows as dashes.
      return format_seconds(pos / m_tempoRatio);
    case ToCue:
      // Positive before the cue and negative after it; FromCue has the opposite sign. With the cue
      // at 30 s and the deck at 42 s this is -12 s.
      return format_seconds(pos - cur);
    case PToCue:
      return format_seconds((pos - cur) / m_tempoRatio);
    case FromCue:
      return format_seconds(cur - pos);
    case PFromCue:
      return format_seconds((cur - pos) / m_tempoRatio);
    default:
      return QString();
  }
}

// Copies the template from left to right and puts in the value of each code it meets. Inserted
// values are not scanned again, so a title that contains "%bpm" is shown as it is.
QString textzone_view::format_text(const QString& format) {
  if (!live_template()) {
    const double now = common::view_seconds();
    // The cache answers only for the same template, and never before the
    // first formatting.
    if (m_formatted && format == m_cachedFormat && now - m_throttleStart < 0.1) {
      // Restarting the timer puts its next timeout a full second after the latest call of a burst.
      m_updateTimer->stop();
      m_updateTimer->start(1000);
      return m_cachedText;
    }
    // Moved only by a real formatting, not by a cache hit, so a steady stream of calls still gets
    // fresh text about every 0.1 s.
    m_throttleStart = now;
  }

  // baseName stops at the first dot: "mix.final.mp3" becomes "mix". The result is stored in
  // m_media, so it stays until the title there is replaced.
  if (m_media.title.isEmpty()) m_media.title = QFileInfo(m_media.fileName).baseName();
  if (present(FullHour) || present(Hour)) m_updateTimer->start(1000);
  if (present(Counter)) {
    // The counter restarts only when its code comes into use after being absent, and only if the
    // line asks for it. Otherwise it runs on from the old start.
    if (!m_counterRunning && m_current < m_lines.size() && m_lines[m_current].resetcounter)
      m_counterStart = common::view_seconds();
    m_counterRunning = true;
  } else {
    m_counterRunning = false;
  }

  // The first numbered sampler code (written exactly) picks the pad.
  int sampleNumber = -1;
  if (m_group[SampleGroup] && !m_samples.entries.isEmpty()) {
    // Only the first "%sample" counts, and the 7 below is its length. If no valid number follows
    // it, sampleNumber stays -1 and each sampler code in the line is left as written.
    const qsizetype at = format.indexOf(QLatin1String("%sample"), 0, Qt::CaseSensitive);
    if (at >= 0) {
      QString digits = format.mid(at + 7, 1);
      // The second digit is read so that "%sample12" is refused as 12 and not taken for pad 1.
      if (at + 8 < format.size() && format[at + 8].isDigit()) digits += format[at + 8];
      bool ok = false;
      const int n = digits.toInt(&ok);
      if (ok && n >= 1 && n <= 4 && n <= m_samples.entries.size()) sampleNumber = n;
    }
  }
  // "%Pbpm___" asks for the BPM alone: the underscores go and no second
  // line is added.
  const bool bpmMarker = format.contains(QLatin1String("%Pbpm___"), Qt::CaseSensitive);

  QString out;
  out.reserve(format.size() + 32);
  const qsizetype size = format.size();
  qsizetype i = 0;
  while (i < size) {
    const QChar ch = format[i];
    if (ch != QLatin1Char('%')) {
      // Underscores go in threes anywhere in the line, so a run of four leaves one behind.
      if (bpmMarker && ch == QLatin1Char('_') && format.mid(i, 3) == QLatin1String("___")) {
        i += 3;
        continue;
      }
      out += ch;
      ++i;
      continue;
    }
    // The longest code at this point.
    int best = -1;
    qsizetype bestLength = 0;
    const QStringView rest = QStringView(format).mid(i);
    for (int code = 0; code < kCodeCount; ++code) {
      const QLatin1String name = kCodes[code];
      // Without the length test "%pitch_percent" could end up as "%pitch" followed by stray text,
      // since both names match there.
      if (name.size() <= bestLength) continue;
      if (rest.startsWith(name, exactCode(code) ? Qt::CaseSensitive : Qt::CaseInsensitive)) {
        best = code;
        bestLength = name.size();
      }
    }
    // A percent sign that starts no code is ordinary text; the scan moves on by one character.
    if (best < 0) {
      out += ch;
      ++i;
      continue;
    }
    qsizetype end = i + bestLength;
    QString digits;
    if (numberedCode(best)) {
      // Nine digits fit an int, so the later toInt cannot overflow.
      const qsizetype maxDigits = best == Sample ? 2 : 9;
      while (end < size && format[end].isDigit() && digits.size() < maxDigits)
        digits += format[end++];
    }
    bool keep = false;
    QString value;
    if (best == Sample) {
      // Only the number found before the loop is filled in: in "%sample1 %sample2" the second code
      // stays as written.
      keep = digits.isEmpty() || digits.toInt() != sampleNumber || sampleNumber < 0;
      if (!keep) value = m_samples.entries[sampleNumber - 1].title;
    } else {
      value = code_value(best, digits, keep);
    }
    if (keep) {
      out += QStringView(format).mid(i, end - i);
    } else {
      out += value;
    }
    // Goes past the code and the digits it took, whether it was replaced or kept.
    i = end;
  }

  // A second line with the pitch in percent under a scaled BPM read-out.
  if (m_group[BpmGroup] && present(PBpm) && m_bpm.bpm > 0.0 && m_scaledRendering && !bpmMarker) {
    // A ratio of 1.035 gives "+3.5%". A negative number brings its own sign.
    const double p = (m_tempoRatio - 1.0) * 100.0;
    out += QLatin1Char('\n');
    if (p > 0.0) out += QLatin1Char('+');
    out += number(p, 1) + QLatin1Char('%');
  }
  // Done before the text is cached, so a cache hit returns the finished form.
  if (m_upperCase) out = out.toUpper();
  m_formatted = true;
  m_cachedFormat = format;
  m_cachedText = out;
  return out;
}

// The value of one code; keep is set when the code stays as written.
QString textzone_view::code_value(int code, const QString& digits, bool& keep) {
  const bool deck = m_channel == 1 || m_channel == 2;
  // A position before the track's start counts as zero for both the spent and the remaining time.
  const double spent = deck ? qMax(0.0, m_positions.deck[m_channel - 1]) : 0.0;
  const double ratio = m_tempoRatio;
  switch (code) {
    case Alert:
      return alert_text();
    case Title:
      return m_media.title;
    case Author:
      return m_media.artist;
    case Album:
      return m_media.album;
    case FullHour:
      return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    case Hour:
      return QTime::currentTime().toString(QStringLiteral("h:mmAP"));
    case Counter: {
      // The modulo wraps the counter after 24 hours, the most a QTime can hold. Ten characters
      // keep only the tenths: "00:01:05:250" becomes "00:01:05:2".
      const qint64 ms = qint64((common::view_seconds() - m_counterStart) * 1000.0);
      return QTime(0, 0)
          .addMSecs(int(ms % 86400000))
          .toString(QStringLiteral("hh:mm:ss:zzz"))
          .left(10);
    }
    case PitchRange:
      if (!present(PitchRange)) break;
      if (m_pitchRangeIndex < 0 || m_pitchRangeIndex > 9) return QString();
      return QString::number(kPitchRanges[m_pitchRangeIndex]);
    case Pitch:
      if (!present(PitchRange)) break;  // "%pitch" only beside "%pitchrange"
      return number(m_pitch, 2);
    case Key:
    case PKey:
      if (m_key.key == -1) return QStringLiteral(" - ");
      return key_name(m_key.key,
                      app_settings::published()->general_options.tonalityStandardNotation);
    case TimeSignature:
      return m_timeSignature;
    case Time:
      return format_seconds(m_lengthSeconds);
    case PTime:
      // A track of 240 s at a ratio of 1.2 plays in 200 s and reads " 0:03:20".
      if (m_lengthSeconds >= 0.0) return format_seconds(m_lengthSeconds / ratio);
      return QString();
    case BTime:
    case BSpent:
    case BLeft:
      if (code != BTime && !(m_group[PositionGroup] && deck)) break;
      return QStringLiteral("not implemented");
    case Spent:
    case PSpent:
    case Left:
    case PLeft:
      // Leaving the switch keeps the code as written. This happens off the two decks, and in a
      // line that has neither "%Pspent" nor "%Pleft".
      if (!m_group[PositionGroup] || !deck) break;
      if (code == Spent) return format_seconds(spent);
      if (code == PSpent) return format_seconds(spent / ratio);
      if (code == Left) return format_seconds(m_lengthSeconds - spent);
      return format_seconds((m_lengthSeconds - spent) / ratio);
    case NameCue:
    case Cue:
    case PCue:
    case BCue:
    case ToCue:
    case PToCue:
    case BToCue:
    case FromCue:
    case PFromCue:
    case BFromCue: {
      bool ok = false;
      const int n = digits.toInt(&ok);
      return cue_value(code, ok ? n : 0);
    }
    case Start:
    case PStart:
    case End:
    case PEnd:
    case ToStart:
    case PToStart:
    case FromStart:
    case PFromStart:
    case FromEnd:
    case PFromEnd:
      return QStringLiteral("not implemented");
    case TotalInfo:
      return m_totalInfo;
    case Bpm:
      if (m_bpm.bpm <= 0.0) return QStringLiteral("-");
      return number(m_bpm.bpm, 2);
    case PBpm: {
      if (m_bpm.bpm <= 0.0) return QStringLiteral("-");
      // 120 BPM at a ratio of 1.05 is 126, and a bend of 0.02 makes it 128.52. The clamp holds a
      // large bend between zero and twice the scaled tempo, here 252.
      const float v = float(m_bpm.bpm * ratio);
      const float bent = clamp_value(v * float(1.0 + m_pitchBend), 0.0f, 2.0f * v);
      return number(bent, 2);
    }
    case PitchPercent: {
      const double p = (ratio - 1.0) * 100.0;
      return (p > 0.0 ? QStringLiteral("+") : QString()) + number(p, 1) + QLatin1Char('%');
    }
    case Level:
      return number(m_gain, 1);
    case Comment:
      return m_media.comment;
    case CurrentEffect:
    case MainEffect:
      return m_currentEffect;
    case ArrangerSample:
      return m_sequencerSample.isEmpty() ? QStringLiteral("not loaded") : m_sequencerSample;
    case MainSample: {
      if (!m_group[SampleGroup] || m_samples.entries.isEmpty() || !deck) return QString();
      const int selected = m_samples.selected;
      // The selection counts from 1, so 0 and numbers past the list give an empty text.
      if (selected < 1 || selected > m_samples.entries.size()) return QString();
      return m_samples.entries[selected - 1].title;
    }
    case Loop: {
      const float beats = m_loopBeats;
      if (beats >= 0.125f) {
        // Whole powers of two have a name: 4 beats give log2(32) = 5, which is "4". 3 beats give a
        // fraction and 64 beats give 9, so both show "<->".
        const float e = std::log2(8.0f * beats);
        if (e == std::floor(e) && e < 9.0f) return QString::fromLatin1(kLoopNames[int(e)]);
      }
      return QStringLiteral("<->");
    }
    case Effect: {
      if (digits.isEmpty()) return QStringLiteral("No effect");
      bool ok = false;
      const int n = digits.toInt(&ok);
      if (!ok || n <= 0 || n > m_effects.order.size()) return QStringLiteral(" ");
      // The digits pick a place in the effect order, and the entry there picks the effect. Both
      // steps are checked because either number may lie outside its list.
      const int entry = m_effects.order[n - 1];
      if (entry < 0 || entry >= m_effects.effects.size()) return QStringLiteral(" ");
      return m_effects.effects[entry].name;
    }
    case Cpu:
      return QString::number(qint64(m_cpuLoad * 100.0f)) + QLatin1Char('%');
    case PEffect1:
    case PEffect2:
    case PEffect3:
      // Needs the three effect codes to follow one another, which gives the indexes 0 to 2.
      return number(m_effectParam[code - PEffect1], 0);
    default:
      break;
  }
  // Reached by each break above: the caller then copies the code and its digits unchanged.
  keep = true;
  return QString();
}

}  // namespace dj::view
