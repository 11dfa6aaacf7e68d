#pragma once

#include <QDialog>
#include <atomic>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace dj {

// The small dialog that shows how far the library's storing has come at
// shutdown and lets the user give it up. It stays hidden until the first
// progress report, so a library with nothing to store shows nothing.
//
// Lives on the GUI thread; isCancelled is read by the storing thread.
class ShutdownProgress : public QDialog {
  Q_OBJECT
 public:
  ShutdownProgress();
  ~ShutdownProgress() override;

  // Once set the flag stays set: the storing stops before its next track.
  bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

 public slots:
  void CancelRequested(bool checked = false);
  // percent outside 0..100 is clamped; a fraction is dropped.
  void SetProgress(float percent);

 protected:
  // A close by the window system cancels like the button.
  void closeEvent(QCloseEvent* event) override;

 private:
  void cancel();

  QLabel* m_label = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QPushButton* m_cancelButton = nullptr;
  std::atomic<bool> m_cancelled{false};
};

}  // namespace dj
