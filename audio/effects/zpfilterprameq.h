#pragma once

#include <QPointF>
#include <QVector>

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// One parametric EQ section (dj::dsp::ParametricEq) of one of thirteen
// types; the deck EQ, the deck filter and most presets are made of it.
// Parameters: 1 FC (Hz), 2 Q, 3 gain (dB); each type uses some of them
// (usesParam), and only those are read from and written to XML. The only
// filter that honours the skipped flag: skipped, it passes its input on.
class ZPFilterPramEQ : public ZPKitFilter {
  Q_OBJECT
 public:
  ZPFilterPramEQ(float sampleRate, int channels);
  ~ZPFilterPramEQ() override;

  QString name() const override { return QStringLiteral("ParamEQ"); }
  int type() const override { return TypeParamEQ; }
  ZPFilterBase* clone() override;
  int setParam(int index, float value) noexcept DJ_NONBLOCKING override;

  // The kit's EQ type (0..12); setEqType refuses others with status 2.
  int eqType();
  int setEqType(int type);
  bool noiseAddition();
  // Whether EQ type `type` uses parameter index 0 (FC), 1 (Q) or 2 (gain).
  static bool usesParam(int type, int index);
  // The attenuation in dB at `frequency` (the gain is its negative).
  double response(double frequency);
  // The response curve (f, response(f)) for f = 1, 11, 21 ... below half
  // the rate: the gain with its sign inverted, as the editor's graph draws
  // it (a boost above the zero line). The gain is floored at -120 dB, so a
  // notch on a sampled frequency gives y = 120, never an infinite point.
  // Handed to the editor's pane when there is one (never from the mixing
  // thread).
  void updateGraph();
  QVector<QPointF> responseCurve();

 public slots:
  void receiveEQTypeChanged(int type);
  void receiveNosieAdditionChanged(bool on) override;

 public:
  // The pane, then the curve handed to its graph.
  QWidget* createEditorWidget(QWidget* parent) override;

 protected:
  QWidget* makePane(FilterPane& pane) override;
  // The type, the noise box, then the Q and gain groups by type.
  void fillPaneExtras(FilterPane& pane) override;
  void connectPaneExtras(FilterPane& pane) override;
  void paramChanged(int index, float value, float min, float max) override;
  QString paramElementName(int index) const override;
  bool paramInXml(int index) const override;
  void saveAttributes(QDomElement& element) override;
  bool loadAttributes(QDomElement& element) override;
  bool honoursSkip() const noexcept DJ_NONBLOCKING override { return true; }
};

}  // namespace dj::audio
