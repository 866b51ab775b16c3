#include "app/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vn::app {

QImage appIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Small sizes keep less margin and a bolder stroke so the letter stays readable at 16 px.
  const qreal s = size;
  const qreal margin = size <= 24 ? 0.0 : s * 0.04;
  const QRectF box(margin, margin, s - 2 * margin, s - 2 * margin);
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, QColor(0x3b, 0x82, 0xf6));
  gradient.setColorAt(1, QColor(0x63, 0x66, 0xf1));
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  const qreal radius = box.width() * 0.24;
  p.drawRoundedRect(box, radius, radius);

  QPainterPath v;
  const qreal w = box.width();
  v.moveTo(box.left() + w * 0.27, box.top() + w * 0.28);
  v.lineTo(box.left() + w * 0.50, box.top() + w * 0.74);
  v.lineTo(box.left() + w * 0.73, box.top() + w * 0.28);
  QPen pen(Qt::white, std::max<qreal>(1.6, w * (size <= 24 ? 0.16 : 0.13)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(v);
  return image;
}

QIcon appIcon() {
  QIcon icon;
  for (int size : kAppIconSizes) icon.addPixmap(QPixmap::fromImage(appIconImage(size)));
  return icon;
}

}  // namespace vn::app
