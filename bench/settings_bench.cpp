// The browser page's genre table: filling it with a large colour code.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMap>
#include <cstdlib>

#include "settings/genrewidget.h"

namespace {

QMap<QString, QString> manyGenres(int count) {
  QMap<QString, QString> genres;
  for (int i = 0; i < count; ++i)
    genres.insert(QString("Genre %1").arg(i, 5, 10, QChar('0')),
                  QColor::fromRgb(QRgb(0x9e3779b9u * unsigned(i))).name());
  return genres;
}

// A shown table emptied and refilled, as the page does at every opening;
// with `repaint` the table's next paint is included.
void setGenres(benchmark::State& state, bool repaint) {
  const QMap<QString, QString> genres = manyGenres(int(state.range(0)));
  GenreWidget table;
  applyGenreTableLook(&table);
  table.resize(175, 400);
  table.show();
  QApplication::processEvents();
  for (auto _ : state) {
    table.clearGenres();
    table.setGenres(genres);
    if (repaint) table.viewport()->repaint();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_SetGenres(benchmark::State& state) { setGenres(state, false); }
void BM_SetGenresAndPaint(benchmark::State& state) { setGenres(state, true); }
BENCHMARK(BM_SetGenres)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetGenresAndPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
