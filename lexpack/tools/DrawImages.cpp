// DrawImages: draws every image of the language library and of the program
// (toolbar strips, control panel buttons, icons, the snapshot animation and
// the background textures) as PNG files into one folder, at build time.
//
//   DrawImages OUTPUT_DIR
//
// The images are drawn here from shapes and seeded noise, so the same source
// gives the same pictures byte for byte on every machine. Textures wrap at
// their edges, so they tile without seams. Nothing is drawn with a font: the
// result must not depend on the fonts of the build machine.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QtMath>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The folder given on the command line; Save writes every file under it.
QString g_outDir;
// Set by any failed write; main turns it into exit code 1 after still attempting every remaining
// image.
bool g_failed = false;

// Reports the path on failure and carries on, so one bad write does not stop the others.
void Save(const QImage& image, const QString& name) {
  QString path = g_outDir + "/" + name;
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "DrawImages: cannot write %s\n", qPrintable(path));
    g_failed = true;
  }
}

// Premultiplied ARGB, transparent unless a fill is given, so pictograms keep see-through corners.
QImage NewImage(int w, int h, QColor fill = Qt::transparent) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(fill);
  return image;
}

// ---- Pictograms, drawn in a box of 20 by 20 units --------------------------

using Pictogram = std::function<void(QPainter&)>;

// Round joins and caps so thin outlines stay smooth at the small sizes the pictograms are drawn
// at.
QPen Outline(QColor c, double width = 1.2) {
  QPen pen(c, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

// The dark outline colour shared by almost every pictogram.
const QColor kInk(40, 48, 64);

void DrawBox(QPainter& p, QRectF r, QColor body, QColor lid) {
  // A carton seen from the front, its lid a lighter band.
  p.setPen(Outline(kInk));
  p.setBrush(body);
  p.drawRect(r);
  p.setBrush(lid);
  p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.3));
  p.setPen(Outline(QColor(150, 110, 60), 1.0));
  p.drawLine(QPointF(r.center().x(), r.top() + 0.6), QPointF(r.center().x(), r.bottom() - 0.6));
}

void DrawArrowDown(QPainter& p, QPointF tip, double size, QColor color) {
  QPainterPath path;
  path.moveTo(tip);
  path.lineTo(tip + QPointF(-size, -size));
  path.lineTo(tip + QPointF(-size * 0.4, -size));
  path.lineTo(tip + QPointF(-size * 0.4, -size * 2.1));
  path.lineTo(tip + QPointF(size * 0.4, -size * 2.1));
  path.lineTo(tip + QPointF(size * 0.4, -size));
  path.lineTo(tip + QPointF(size, -size));
  path.closeSubpath();
  p.setPen(Outline(kInk, 0.9));
  p.setBrush(color);
  p.drawPath(path);
}

// The arrow's tip sits 2 units below the lid's top, so it points into the carton.
void DrawInstall(QPainter& p) {
  DrawBox(p, QRectF(3, 9, 14, 9), QColor(214, 170, 110), QColor(232, 196, 140));
  DrawArrowDown(p, QPointF(10, 11), 4.2, QColor(70, 170, 80));
  // A spark: the wizard's magic.
  p.setPen(Outline(QColor(235, 180, 20), 1.1));
  p.drawLine(QPointF(16, 2), QPointF(16, 6));
  p.drawLine(QPointF(14, 4), QPointF(18, 4));
}

// Buttons i = 0 to 3 fill a 2 by 2 grid 6 units apart: i = 3 lands at (10.5, 10.5).
void DrawControlPanel(QPainter& p) {
  p.setPen(Outline(kInk));
  p.setBrush(QColor(220, 226, 236));
  p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 2, 2);
  const QColor colors[] = {QColor(70, 130, 200), QColor(80, 170, 90), QColor(230, 160, 40), QColor(200, 70, 60)};
  for (int i = 0; i < 4; ++i) {
    p.setBrush(colors[i]);
    p.setPen(Outline(kInk, 0.8));
    p.drawRoundedRect(QRectF(4.5 + (i % 2) * 6, 4.5 + (i / 2) * 6, 5, 5), 1, 1);
  }
}

// Sixteen arcs of pi/8 each alternate between radius 8.2 for a tooth and 6.2 for a gap, giving
// eight teeth; the centre hole is cut from the path, not painted over it.
void DrawGear(QPainter& p) {
  QPainterPath gear;
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
    double r = i % 2 == 0 ? 8.2 : 6.2;
    QPointF p0(10 + r * std::cos(a0), 10 + r * std::sin(a0));
    QPointF p1(10 + r * std::cos(a1), 10 + r * std::sin(a1));
    if (i == 0) gear.moveTo(p0);
    else gear.lineTo(p0);
    gear.lineTo(p1);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(QPointF(10, 10), 2.6, 2.6);
  p.setPen(Outline(kInk, 1.0));
  QLinearGradient g(0, 0, 20, 20);
  g.setColorAt(0, QColor(200, 206, 216));
  g.setColorAt(1, QColor(120, 128, 142));
  p.setBrush(g);
  p.drawPath(gear.subtracted(hole));
}

// The lens gradient's centre sits up and left of the lens centre, which gives it a highlight.
void DrawCamera(QPainter& p) {
  p.setPen(Outline(kInk));
  p.setBrush(QColor(70, 76, 90));
  p.drawRoundedRect(QRectF(2, 6, 16, 11), 2, 2);
  p.setBrush(QColor(110, 116, 130));
  p.drawRect(QRectF(6.5, 3.5, 6, 3));
  QRadialGradient lens(QPointF(9, 10.5), 4.5);
  lens.setColorAt(0, QColor(150, 200, 250));
  lens.setColorAt(1, QColor(20, 60, 120));
  p.setBrush(lens);
  p.drawEllipse(QPointF(10, 11.5), 3.8, 3.8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 230, 120));
  p.drawRect(QRectF(14.5, 7.5, 2, 1.5));
}

// The handle is drawn first so the lens covers its inner end; dir is the 45-degree unit vector, so
// the handle runs from r+1 to r+6.5 along the diagonal.
void DrawMagnifier(QPainter& p, QPointF c = QPointF(8.5, 8.5), double r = 5.5) {
  p.setPen(Outline(QColor(120, 80, 40), 3.0));
  QPointF dir(0.7071, 0.7071);
  p.drawLine(c + dir * (r + 1.0), c + dir * (r + 6.5));
  p.setPen(Outline(kInk, 1.4));
  QRadialGradient glass(c - QPointF(r / 3, r / 3), r * 1.3);
  glass.setColorAt(0, QColor(255, 255, 255, 230));
  glass.setColorAt(1, QColor(150, 200, 240, 200));
  p.setBrush(glass);
  p.drawEllipse(c, r, r);
}

// The folded corner takes 30% of the width: for a width of 10 and top 2, fold is 3 and the first
// text line sits at y 6.5, with lines every 2.2 units.
void DrawDocument(QPainter& p, QRectF r, QColor paper = QColor(252, 252, 248)) {
  QPainterPath path;
  double fold = r.width() * 0.3;
  path.moveTo(r.topLeft());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.bottomRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  p.setPen(Outline(kInk, 1.0));
  p.setBrush(paper);
  p.drawPath(path);
  p.setPen(Outline(QColor(150, 160, 180), 0.8));
  for (double y = r.top() + fold + 1.5; y < r.bottom() - 1.5; y += 2.2)
    p.drawLine(QPointF(r.left() + 1.8, y), QPointF(r.right() - 1.8, y));
}

// The magnifier is drawn last so it overlaps the sheet's left edge.
void DrawAnalyze(QPainter& p) {
  DrawDocument(p, QRectF(8, 2, 10, 13));
  DrawMagnifier(p, QPointF(7.5, 9.5), 4.8);
}

// Front, top and side faces get three shades of brown to suggest a box seen from above.
void DrawPacklet(QPainter& p) {
  // A parcel tied with a ribbon.
  p.setPen(Outline(kInk));
  p.setBrush(QColor(196, 150, 96));
  QPainterPath front;
  front.addRect(QRectF(2.5, 7, 11, 10));
  p.drawPath(front);
  QPainterPath top;
  top.moveTo(2.5, 7);
  top.lineTo(6.5, 3);
  top.lineTo(17.5, 3);
  top.lineTo(13.5, 7);
  top.closeSubpath();
  p.setBrush(QColor(222, 184, 130));
  p.drawPath(top);
  QPainterPath side;
  side.moveTo(13.5, 7);
  side.lineTo(17.5, 3);
  side.lineTo(17.5, 13);
  side.lineTo(13.5, 17);
  side.closeSubpath();
  p.setBrush(QColor(160, 118, 70));
  p.drawPath(side);
  p.setPen(Outline(QColor(200, 40, 40), 1.4));
  p.drawLine(QPointF(8, 7), QPointF(8, 17));
  p.drawLine(QPointF(8, 7), QPointF(12, 3));
}

// A right-pointing arrow leaving the sheet, its head reaching x 19.
void DrawExport(QPainter& p) {
  DrawDocument(p, QRectF(2, 2, 11, 15));
  QPainterPath arrow;
  arrow.moveTo(19, 12);
  arrow.lineTo(14.5, 7.5);
  arrow.lineTo(14.5, 10);
  arrow.lineTo(8, 10);
  arrow.lineTo(8, 14);
  arrow.lineTo(14.5, 14);
  arrow.lineTo(14.5, 16.5);
  arrow.closeSubpath();
  p.setPen(Outline(kInk, 0.9));
  p.setBrush(QColor(60, 140, 220));
  p.drawPath(arrow);
}

// Two boards point opposite ways; the post is drawn first so both boards cover it.
void DrawTour(QPainter& p) {
  // A signpost.
  p.setPen(Outline(QColor(110, 76, 40), 2.0));
  p.drawLine(QPointF(9, 5), QPointF(9, 18.5));
  QPainterPath sign;
  sign.moveTo(3, 3);
  sign.lineTo(15, 3);
  sign.lineTo(18, 5.75);
  sign.lineTo(15, 8.5);
  sign.lineTo(3, 8.5);
  sign.closeSubpath();
  p.setPen(Outline(kInk, 1.0));
  p.setBrush(QColor(80, 170, 90));
  p.drawPath(sign);
  QPainterPath sign2;
  sign2.moveTo(16, 10);
  sign2.lineTo(5, 10);
  sign2.lineTo(2.5, 12.5);
  sign2.lineTo(5, 15);
  sign2.lineTo(16, 15);
  sign2.closeSubpath();
  p.setBrush(QColor(230, 170, 50));
  p.drawPath(sign2);
}

// The sea gradient's focus is up and left of centre. Meridian and latitude lines follow, and the
// update arrow overlaps the lower right.
void DrawGlobe(QPainter& p) {
  QRadialGradient sea(QPointF(7.5, 7.5), 10);
  sea.setColorAt(0, QColor(140, 200, 250));
  sea.setColorAt(1, QColor(30, 90, 170));
  p.setPen(Outline(kInk, 1.0));
  p.setBrush(sea);
  p.drawEllipse(QPointF(10, 10), 8, 8);
  p.setPen(Outline(QColor(230, 240, 255), 0.8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(10, 10), 3.5, 8);
  p.drawLine(QPointF(2.2, 10), QPointF(17.8, 10));
  p.drawLine(QPointF(3.5, 6), QPointF(16.5, 6));
  p.drawLine(QPointF(3.5, 14), QPointF(16.5, 14));
  // The round arrow of an update.
  p.setPen(Outline(QColor(40, 160, 60), 1.8));
  // Angles to drawArc are in sixteenths of a degree, so this arc starts at 30 degrees and sweeps
  // 260.
  p.drawArc(QRectF(11, 11, 8, 8), 30 * 16, 260 * 16);
  p.setPen(Outline(QColor(40, 160, 60), 1.2));
  p.setBrush(QColor(40, 160, 60));
  QPainterPath head;
  head.moveTo(19.5, 12.2);
  head.lineTo(18.8, 16);
  head.lineTo(16, 13.8);
  head.closeSubpath();
  p.drawPath(head);
}

// A lighter centre up and left of the middle gives the badge its shine; every round pictogram
// shares this disc.
void DrawRoundBadge(QPainter& p, QColor color) {
  QRadialGradient g(QPointF(7, 7), 11);
  g.setColorAt(0, color.lighter(150));
  g.setColorAt(1, color);
  p.setPen(Outline(kInk, 1.0));
  p.setBrush(g);
  p.drawEllipse(QPointF(10, 10), 8.3, 8.3);
}

// Two cubic curves form the hook of the question mark, and a filled dot sits below it.
void DrawHelp(QPainter& p) {
  DrawRoundBadge(p, QColor(40, 110, 200));
  QPainterPath q;
  q.moveTo(7, 7.8);
  q.cubicTo(7, 3.8, 13.2, 3.8, 13.2, 7.6);
  q.cubicTo(13.2, 10, 10, 10, 10, 12.4);
  p.setPen(Outline(Qt::white, 2.2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(q);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(10, 15.2), 1.4, 1.4);
}

void DrawInfo(QPainter& p) {
  DrawRoundBadge(p, QColor(40, 140, 170));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(10, 5.8), 1.5, 1.5);
  p.drawRoundedRect(QRectF(8.6, 8.4, 2.8, 7.8), 0.8, 0.8);
}

// The pen is switched back to the outline after each row's line, because the next block needs it.
void DrawInstallations(QPainter& p) {
  // A tree of installations: three rows hanging from one stem.
  p.setPen(Outline(QColor(120, 130, 150), 1.0));
  p.drawLine(QPointF(4, 5), QPointF(4, 16));
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(4, 7 + i * 4.5), QPointF(7, 7 + i * 4.5));
  p.setPen(Outline(kInk, 0.9));
  p.setBrush(QColor(240, 200, 90));
  p.drawRect(QRectF(2, 1.5, 5, 3.5));
  const QColor rows[] = {QColor(90, 150, 220), QColor(90, 180, 110), QColor(220, 120, 90)};
  for (int i = 0; i < 3; ++i) {
    p.setBrush(rows[i]);
    p.drawRect(QRectF(7.5, 5.5 + i * 4.5, 3, 3));
    p.setPen(Outline(QColor(60, 70, 90), 1.2));
    p.drawLine(QPointF(12, 7 + i * 4.5), QPointF(18, 7 + i * 4.5));
    p.setPen(Outline(kInk, 0.9));
  }
}

// The arc leaves a 60-degree gap at the top, between 60 and 120 degrees, where the vertical stroke
// enters.
void DrawExit(QPainter& p) {
  DrawRoundBadge(p, QColor(190, 50, 45));
  p.setPen(Outline(Qt::white, 2.0));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(5, 5.5, 10, 10), 120 * 16, 300 * 16);
  p.drawLine(QPointF(10, 3.8), QPointF(10, 10));
}

// ry, 14% of the height, is the half-height of the cap ellipses. The body runs down the left side,
// round the bottom half-ellipse and up the right side, then closes along the top cap; the top
// ellipse is drawn afterwards so the lid lies over the body.
void DrawDatabase(QPainter& p, QRectF r) {
  double ry = r.height() * 0.14;
  QLinearGradient g(r.left(), 0, r.right(), 0);
  g.setColorAt(0, QColor(90, 130, 200));
  g.setColorAt(0.4, QColor(160, 200, 250));
  g.setColorAt(1, QColor(50, 80, 150));
  QPainterPath body;
  body.moveTo(r.left(), r.top() + ry);
  body.lineTo(r.left(), r.bottom() - ry);
  body.arcTo(QRectF(r.left(), r.bottom() - 2 * ry, r.width(), 2 * ry), 180, 180);
  body.lineTo(r.right(), r.top() + ry);
  body.arcTo(QRectF(r.left(), r.top(), r.width(), 2 * ry), 0, -180);
  p.setPen(Outline(kInk, 1.0));
  p.setBrush(g);
  p.drawPath(body);
  p.setBrush(QColor(190, 215, 250));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), 2 * ry));
  p.setBrush(Qt::NoBrush);
  for (int i = 1; i < 3; ++i) {
    double y = r.top() + ry + (r.height() - 2 * ry) * i / 3;
    p.drawArc(QRectF(r.left(), y - ry, r.width(), 2 * ry), 180 * 16, 180 * 16);
  }
}

// A folder whose body fills body, its tab on the upper left.
void DrawFolder(QPainter& p, QRectF body) {
  // The back reaches 2 units above body.top() for the tab, which runs 6 units and then slopes down
  // to 8; the lighter front starts 3 units lower.
  p.setPen(Outline(kInk, 1.0));
  p.setBrush(QColor(236, 196, 90));
  QPainterPath back;
  back.moveTo(body.left(), body.top() - 2);
  back.lineTo(body.left() + 6, body.top() - 2);
  back.lineTo(body.left() + 8, body.top());
  back.lineTo(body.topRight());
  back.lineTo(body.bottomRight());
  back.lineTo(body.bottomLeft());
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(250, 220, 120));
  p.drawRect(QRectF(body.left(), body.top() + 3, body.width(), body.height() - 3));
}

// The painter is scaled so the 20-unit box fills the image: at size 32 the factor is 1.6, at 16 it
// is 0.8.
QImage RenderPictogram(const Pictogram& draw, int size, QColor fill = Qt::transparent) {
  QImage image = NewImage(size, size, fill);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 20.0, size / 20.0);
  draw(p);
  return image;
}

// ---- Icons -----------------------------------------------------------------

// The program's icon: a sheet under a magnifier on a blue tile, what the
// program does (looks at what an installation wrote).
// An open folder: the browse buttons of the directory fields.
void DrawFolder(QPainter& p, QColor body) {
  // The back is 15% darker than the front, and the front's slanted top edge makes the folder look
  // open.
  p.setPen(Outline(kInk));
  p.setBrush(body.darker(115));
  QPolygonF back({{2.5, 5.5}, {7.5, 5.5}, {9, 7}, {17.5, 7}, {17.5, 16.5}, {2.5, 16.5}});
  p.drawPolygon(back);
  p.setBrush(body);
  QPolygonF front({{2.5, 16.5}, {4.5, 9.5}, {19, 9.5}, {17.5, 16.5}});
  p.drawPolygon(front);
}

// A rounded blue tile with a sheet, a green check mark and a small magnifier on top.
void DrawAppIcon(QPainter& p) {
  QLinearGradient tile(0, 0, 0, 20);
  tile.setColorAt(0, QColor(60, 130, 210));
  tile.setColorAt(1, QColor(25, 70, 150));
  p.setPen(Outline(QColor(20, 40, 90), 0.6));
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(0.6, 0.6, 18.8, 18.8), 3.5, 3.5);
  DrawDocument(p, QRectF(4, 3, 10, 13));
  p.setPen(Outline(QColor(50, 170, 80), 1.6));
  p.drawLine(QPointF(6, 12.5), QPointF(7.6, 14.2));
  p.drawLine(QPointF(7.6, 14.2), QPointF(10.5, 10.6));
  DrawMagnifier(p, QPointF(12.5, 9.5), 3.8);
}

// The sheet is drawn after the cylinder so it overlaps its lower right.
void DrawDocIcon(QPainter& p) {
  DrawDatabase(p, QRectF(3, 2.5, 12, 15));
  DrawDocument(p, QRectF(11, 8, 7.5, 10));
}

// ---- Animation 304: files going from a folder into the database -------------

QImage DrawAnimation(int frames, int w, int h) {
  // Frames sit side by side, each w wide, and each frame's drawing uses an 80 by 40 unit space; at
  // 120 by 60 the scale is 1.5.
  QImage strip = NewImage(w * frames, h);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int f = 0; f < frames; ++f) {
    p.save();
    p.translate(f * w, 0);
    p.scale(w / 80.0, h / 40.0);
    // The folder on the left.
    DrawFolder(p, QRectF(4, 16, 20, 18));
    // The database on the right.
    p.save();
    p.scale(1.0, 1.0);
    DrawDatabase(p, QRectF(58, 12, 17, 23));
    p.restore();
    // The sheet on its way, along an arc, turning a little.
    double t = double(f) / frames;
    double x = 12 + t * 50;
    // At t = 0.5, the middle frame, the sheet is highest, at y 6, 16 units above its start.
    double y = 22 - std::sin(t * M_PI) * 16;
    p.save();
    p.translate(x, y);
    p.rotate(-20 + 40 * t);
    DrawDocument(p, QRectF(-4, -5, 8, 10));
    p.restore();
    p.restore();
  }
  p.end();
  // These text chunks are what CResources::LoadAnimation reads as Frames and Interval; 16 frames
  // of 120 make a width of 1920, an exact multiple as it requires.
  strip.setText("Frames", QString::number(frames));
  strip.setText("Interval", "80");
  return strip;
}

// ---- Textures: 128 by 128, wrapping at the edges ---------------------------

class CRandom {
 public:
  // Xorshift never leaves a zero state, so a seed of 0 is replaced with 1.
  explicit CRandom(uint32_t seed) : m_state(seed ? seed : 1) {}
  uint32_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  // The low 24 bits divided by 2^24 give a value in [0, 1).
  double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }

 private:
  uint32_t m_state;
};

// Value noise on a lattice of period cells that wraps, so a tile of any
// multiple of the period repeats without a seam.
class CPeriodicNoise {
 public:
  // One random value in [0, 1) per lattice point, period by period of them.
  CPeriodicNoise(int period, uint32_t seed) : m_period(period), m_values(size_t(period * period)) {
    CRandom r(seed);
    for (double& v : m_values) v = r.Unit();
  }
  // x and y in lattice units.
  double At(double x, double y) const {
    // floor rather than a cast so negative coordinates round down too.
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // The smoothstep curve 3f²−2f³ flattens the blend near lattice points: 0.5 stays 0.5, while
    // 0.25 becomes 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = V(x0, y0), b = V(x0 + 1, y0), c = V(x0, y0 + 1), d = V(x0 + 1, y0 + 1);
    // Bilinear blend of the four surrounding corner values with the smoothed weights.
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
  }

 private:
  double V(int x, int y) const {
    // A double modulo so negatives wrap as well: with period 4, x = −1 becomes 3.
    x = ((x % m_period) + m_period) % m_period;
    y = ((y % m_period) + m_period) % m_period;
    return m_values[size_t(y * m_period + x)];
  }
  int m_period;
  std::vector<double> m_values;
};

// Fractal noise over a tile of size pixels: octaves of doubling frequency.
double Fbm(const std::vector<CPeriodicNoise>& octaves, int size, double x, double y) {
  // Octave k is expected to have period 4·2^k, as Octaves builds it, so x·period/size spans
  // exactly one period across the tile and the sum wraps; with three octaves the amplitudes 0.5,
  // 0.25 and 0.125 are divided by 0.875, keeping the result in [0, 1].
  double sum = 0, amp = 0.5, norm = 0;
  int period = 4;
  for (const CPeriodicNoise& n : octaves) {
    sum += amp * n.At(x * period / size, y * period / size);
    norm += amp;
    amp *= 0.5;
    period *= 2;
  }
  return sum / norm;
}

std::vector<CPeriodicNoise> Octaves(int count, uint32_t seed) {
  std::vector<CPeriodicNoise> octaves;
  int period = 4;
  // Each octave gets its own seed, made from the base seed and its index.
  for (int i = 0; i < count; ++i, period *= 2) octaves.emplace_back(period, seed * 7919 + uint32_t(i));
  return octaves;
}

QColor Mix(QColor a, QColor b, double t) {
  // t is clamped, so callers may pass sums that stray outside [0, 1]. The result is always opaque.
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Every texture is a tile of this many pixels square.
const int kTile = 128;

// RGB32 is opaque, as tiled backgrounds need to be.
QImage PerPixel(const std::function<QColor(int, int)>& color) {
  QImage image(kTile, kTile, QImage::Format_RGB32);
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) image.setPixel(x, y, color(x, y).rgb());
  return image;
}

QImage TextureWaves() {
  auto n = Octaves(3, 11);
  return PerPixel([&](int x, int y) {
    // Four whole wave cycles down the tile and a two-cycle sideways wobble: whole cycle counts
    // keep both edges seamless.
    double phase = 2 * M_PI * (y * 4.0 / kTile + std::sin(2 * M_PI * x * 2.0 / kTile) * 0.35);
    double v = 0.5 + 0.4 * std::sin(phase) + 0.15 * (Fbm(n, kTile, x, y) - 0.5);
    return Mix(QColor(30, 70, 150), QColor(130, 190, 240), v);
  });
}

// A smooth noise layer plus per-pixel speckle of ±0.06. contrast scales only the smooth layer, and
// Mix clamps whatever overshoots.
QImage TextureNoise(QColor dark, QColor light, uint32_t seed, int octaves, double contrast) {
  auto n = Octaves(octaves, seed);
  // The speckle uses seed + 1, so its stream differs from the stream of the octaves' lattice
  // values.
  CRandom grain(seed + 1);
  std::vector<double> speckle(kTile * kTile);
  for (double& s : speckle) s = grain.Unit();
  return PerPixel([&](int x, int y) {
    double v = 0.5 + (Fbm(n, kTile, x, y) - 0.5) * contrast + (speckle[size_t(y * kTile + x)] - 0.5) * 0.12;
    return Mix(dark, light, v);
  });
}

QImage TextureWood(QColor dark, QColor light, uint32_t seed, double rings) {
  auto n = Octaves(4, seed);
  return PerPixel([&](int x, int y) {
    // Grain runs across; the noise bends the rings. Integer ring counts keep
    // the tile seamless.
    double u = double(y) / kTile + 0.25 * Fbm(n, kTile, x, y);
    // The sideways wiggle completes one whole cycle across the tile, so it too meets itself at the
    // left and right edges.
    double ring = 0.5 + 0.5 * std::sin(2 * M_PI * (u * rings + 0.08 * std::sin(2 * M_PI * x / kTile)));
    // Sampling y eight times faster stretches the noise into fine streaks along the grain; the
    // sample still wraps because 8 is a whole number.
    double fine = Fbm(n, kTile, x * 1.0, y * 8.0);
    return Mix(dark, light, 0.15 + 0.6 * ring * ring + 0.25 * fine);
  });
}

// The background is noise between a 15% darker tone and the base colour.
QImage TextureRain(QColor back, QColor drop, uint32_t seed) {
  QImage image = TextureNoise(back.darker(115), back, seed, 3, 0.6);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Same seed as the background noise, but used here only for streak positions and lengths: 45
  // streaks, each 6 to 16 pixels long and slanted left as they fall.
  CRandom r(seed);
  p.setPen(QPen(drop, 1.2, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 45; ++i) {
    double x = r.Unit() * kTile, y = r.Unit() * kTile, len = 6 + r.Unit() * 10;
    // Each streak is drawn in every neighbouring tile position, so streaks
    // crossing an edge continue on the other side.
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        p.drawLine(QPointF(x + dx * kTile, y + dy * kTile), QPointF(x + dx * kTile - len * 0.35, y + dy * kTile + len));
  }
  return image;
}

QImage TextureSky() {
  auto n = Octaves(5, 412);
  return PerPixel([&](int x, int y) {
    double cloud = Fbm(n, kTile, x, y);
    // Noise below 0.45 stays plain sky, and the clouds turn fully white from about 0.835 upwards.
    cloud = std::clamp((cloud - 0.45) * 2.6, 0.0, 1.0);
    return Mix(QColor(90, 150, 225), QColor(250, 252, 255), cloud);
  });
}

QImage TextureMotherboard() {
  QImage image(kTile, kTile, QImage::Format_RGB32);
  image.fill(QColor(20, 90, 50));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  CRandom r(401);
  // An 8-pixel grid, 16 cells across; traces and pads start at cell centres.
  const int cell = 8, cells = kTile / cell;
  auto wrapLine = [&](QPointF a, QPointF b) {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) p.drawLine(a + QPointF(dx * kTile, dy * kTile), b + QPointF(dx * kTile, dy * kTile));
  };
  p.setPen(QPen(QColor(190, 160, 60), 1.4, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 40; ++i) {
    // Each of the 40 traces takes 5 steps of 1 to 3 cells, right, down or diagonal; wrapLine draws
    // all nine tile offsets, so a trace that leaves one edge reappears at the opposite one.
    QPointF at((r.Next() % cells + 0.5) * cell, (r.Next() % cells + 0.5) * cell);
    for (int s = 0; s < 5; ++s) {
      int dir = int(r.Next() % 4);
      QPointF step = dir == 0 ? QPointF(cell, 0) : dir == 1 ? QPointF(0, cell) : dir == 2 ? QPointF(cell, cell)
                                                                                       : QPointF(cell, -cell);
      QPointF next = at + step * double(1 + r.Next() % 3);
      wrapLine(at, next);
      at = next;
    }
  }
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 30; ++i) {
    QPointF c((r.Next() % cells + 0.5) * cell, (r.Next() % cells + 0.5) * cell);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        p.setBrush(QColor(200, 200, 190));
        p.drawEllipse(c + QPointF(dx * kTile, dy * kTile), 2.2, 2.2);
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(c + QPointF(dx * kTile, dy * kTile), 0.9, 0.9);
      }
  }
  // Two chips.
  for (int i = 0; i < 2; ++i) {
    // Chips are placed so they stay inside the tile: the largest left edge is 84, so the right
    // edge reaches at most 116, and the largest top is 92, with pins reaching 114.
    QRectF chip((r.Next() % (cells - 5)) * cell + 4, (r.Next() % (cells - 4)) * cell + 4, 32, 20);
    p.setBrush(QColor(30, 30, 34));
    p.drawRect(chip);
    p.setBrush(QColor(200, 200, 200));
    for (int k = 0; k < 6; ++k) {
      p.drawRect(QRectF(chip.left() + 2 + k * 5, chip.top() - 2, 2, 2));
      p.drawRect(QRectF(chip.left() + 2 + k * 5, chip.bottom(), 2, 2));
    }
  }
  return image;
}

// The plate's noise lies between 15% darker and 10% lighter than plate.
QImage TextureBolts(QColor plate, uint32_t seed) {
  QImage image = TextureNoise(plate.darker(115), plate.lighter(110), seed, 4, 0.5);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Brushed lines, then a rivet in each corner of a 64-pixel grid.
  CRandom r(seed);
  // Sixty faint white lines at random rows, alpha 18, give a brushed look.
  for (int i = 0; i < 60; ++i) {
    int y = int(r.Next() % kTile);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    p.drawLine(0, y, kTile, y);
  }
  // Rivets are centred at gx + 32; the ones that fall inside the tile are at 32 and 96 on each
  // axis.
  for (int gx = 0; gx <= kTile; gx += 64)
    for (int gy = 0; gy <= kTile; gy += 64)
      for (QPointF c : {QPointF(gx + 32, gy + 32)}) {
        QRadialGradient g(c - QPointF(2, 2), 7);
        g.setColorAt(0, plate.lighter(160));
        g.setColorAt(1, plate.darker(170));
        p.setPen(QPen(plate.darker(200), 1));
        p.setBrush(g);
        p.drawEllipse(c, 5, 5);
      }
  // A darker line along the top and left edges only, so the repeated tile shows one seam between
  // neighbouring plates.
  p.setPen(QPen(plate.darker(140), 1));
  p.drawLine(0, 0, kTile, 0);
  p.drawLine(0, 0, 0, kTile);
  return image;
}

QImage TextureGrayPattern() {
  QImage image(kTile, kTile, QImage::Format_RGB32);
  image.fill(QColor(196, 196, 200));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const int step = 16;
  // Starting one step before 0 makes diamonds that straddle the top and left edges complete; 8
  // steps per tile keep the colour alternation continuous when tiles meet.
  for (int y = -step; y <= kTile; y += step)
    for (int x = -step; x <= kTile; x += step) {
      QPolygonF diamond;
      diamond << QPointF(x + step / 2.0, y) << QPointF(x + step, y + step / 2.0) << QPointF(x + step / 2.0, y + step)
              << QPointF(x, y + step / 2.0);
      p.setPen(QPen(QColor(160, 160, 168), 1));
      // Integer division truncates toward zero, so the first row and column at −16 give −1, whose
      // lowest bit is 1.
      p.setBrush(((x / step + y / step) & 1) ? QColor(210, 210, 214) : QColor(184, 184, 190));
      p.drawPolygon(diamond);
    }
  return image;
}

QImage TextureMazeDiagonal() {
  QImage image(kTile, kTile, QImage::Format_RGB32);
  image.fill(QColor(40, 60, 110));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(150, 190, 240), 2.0, Qt::SolidLine, Qt::SquareCap));
  CRandom r(405);
  const int cell = 16;
  for (int y = 0; y < kTile; y += cell)
    for (int x = 0; x < kTile; x += cell) {
      // Each 16-pixel cell gets one diagonal or the other, chosen by the lowest bit.
      if (r.Next() & 1) p.drawLine(x, y, x + cell, y + cell);
      else p.drawLine(x + cell, y, x, y + cell);
    }
  return image;
}

QImage TextureMazeGrid() {
  QImage image(kTile, kTile, QImage::Format_RGB32);
  image.fill(QColor(232, 226, 210));
  QPainter p(&image);
  p.setPen(QPen(QColor(90, 70, 50), 2.0, Qt::SolidLine, Qt::SquareCap));
  CRandom r(406);
  const int cell = 16;
  // Each cell draws its top or its left wall; cells at the far edges meet
  // those of the first row and column when the tile repeats.
  for (int y = 0; y < kTile; y += cell)
    for (int x = 0; x < kTile; x += cell) {
      // About two cells in three draw the top wall and the rest draw the left one.
      if (r.Next() % 3 != 0) p.drawLine(x, y, x + cell, y);
      else p.drawLine(x, y, x, y + cell);
    }
  return image;
}

// ---- The explorer tree's item images (bitmaps 141-152) -----------------------

// A corner badge: a plus (added) or a cross (deleted).
void DrawBadge(QPainter& p, bool plus) {
  // Green plus for added, red cross for deleted, drawn on a disc in the lower right corner over
  // whatever lies beneath.
  QColor color = plus ? QColor(40, 150, 60) : QColor(200, 40, 40);
  p.setPen(Outline(Qt::white, 0.8));
  p.setBrush(color);
  p.drawEllipse(QPointF(14.5, 14.5), 5, 5);
  p.setPen(Outline(Qt::white, 2.0));
  if (plus) {
    p.drawLine(QPointF(14.5, 11.8), QPointF(14.5, 17.2));
    p.drawLine(QPointF(11.8, 14.5), QPointF(17.2, 14.5));
  } else {
    p.drawLine(QPointF(12.5, 12.5), QPointF(16.5, 16.5));
    p.drawLine(QPointF(16.5, 12.5), QPointF(12.5, 16.5));
  }
}

// The registry: three blue blocks, as keys stacked in a tree.
void DrawRegistryBlocks(QPainter& p) {
  // Three overlapping squares in three blues; later blocks cover earlier ones.
  p.setPen(Outline(kInk, 0.9));
  const QRectF blocks[] = {QRectF(2, 2, 7, 7), QRectF(10, 6, 7, 7), QRectF(4, 11, 7, 7)};
  const QColor colors[] = {QColor(70, 120, 210), QColor(100, 160, 230), QColor(50, 90, 180)};
  for (int i = 0; i < 3; ++i) {
    p.setBrush(colors[i]);
    p.drawRect(blocks[i]);
  }
}

// A pale yellow sheet with a short bracket stroke near its top.
void DrawIniFile(QPainter& p) {
  DrawDocument(p, QRectF(3.5, 1.5, 13, 17), QColor(255, 250, 220));
  p.setPen(Outline(QColor(120, 90, 20), 1.4));
  p.drawLine(QPointF(6, 7), QPointF(9, 7));  // [section]
  p.drawLine(QPointF(6, 7), QPointF(6, 9));
}

// ---- The whole set ---------------------------------------------------------

struct NamedTreeImage {
  // The number in the file name tree-<id>.png.
  int id;
  Pictogram draw;
};

struct NamedPictogram {
  const char* name;
  Pictogram draw;
};

// ---- The wizard pages' pictures ---------------------------------------------

// A tall picture beside a wizard page's text: a blue band darkening
// downwards, the step's pictogram large on a light disc near the top, and
// the program's icon small at the foot.
QImage DrawWizardPicture(const Pictogram& step) {
  // 120 by 240; the pictogram is drawn at 64 pixels inside a 46-radius disc centred at (60, 70),
  // and the icon at 32 pixels, 44 pixels above the bottom.
  const int w = 120, h = 240;
  QImage image = NewImage(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, 0, h);
  band.setColorAt(0, QColor(70, 140, 215));
  band.setColorAt(1, QColor(20, 55, 120));
  p.setPen(Qt::NoPen);
  p.setBrush(band);
  p.drawRoundedRect(QRectF(0, 0, w, h), 6, 6);
  p.setBrush(QColor(255, 255, 255, 40));
  // Four translucent circles, each 10 smaller and 18 lower, give the band some depth.
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(w * 0.8, h * 0.55 + i * 18), 60 - i * 10, 60 - i * 10);
  p.setBrush(QColor(245, 248, 252));
  p.drawEllipse(QPointF(w / 2.0, 70), 46, 46);
  p.drawImage(QPointF(w / 2.0 - 32, 70 - 32), RenderPictogram(step, 64));
  p.drawImage(QPointF(w / 2.0 - 16, h - 44), RenderPictogram(DrawAppIcon, 32));
  return image;
}

}  // namespace

// Exits with 2 on a wrong argument count and 1 if any file could not be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: DrawImages OUTPUT_DIR\n");
    return 2;
  }
  // mkpath creates any missing folders; if the folder still cannot be used, each Save reports the
  // failure.
  g_outDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_outDir);

  // Toolbar 3: the buttons in the order of the toolbar resource.
  const std::vector<Pictogram> toolbar = {DrawInstall, DrawControlPanel, DrawGear,  DrawCamera,
                                          DrawAnalyze, DrawPacklet,      DrawExport, DrawTour,
                                          DrawGlobe,   DrawHelp,         DrawInfo};
  {
    // 11 pictograms at 20 pixels give a 220-by-20 strip, button i starting at x 20·i, in the order
    // the toolbar resource lists them.
    QImage strip = NewImage(20 * int(toolbar.size()), 20);
    QPainter p(&strip);
    for (size_t i = 0; i < toolbar.size(); ++i) p.drawImage(int(i) * 20, 0, RenderPictogram(toolbar[i], 20));
    p.end();
    Save(strip, "toolbar-3.png");
  }

  // The control panel's buttons, 32 by 32.
  const NamedPictogram panel[] = {
      {"panel-install.png", DrawInstall},   {"panel-installations.png", DrawInstallations},
      {"panel-configure.png", DrawGear},    {"panel-snapshot.png", DrawCamera},
      {"panel-analyze.png", DrawAnalyze},   {"panel-packlet.png", DrawPacklet},
      {"panel-help.png", DrawHelp},         {"panel-exit.png", DrawExit},
      {"panel-updates.png", DrawGlobe},
  };
  // The same pictograms as the toolbar, drawn at 32 pixels, plus the installations, exit and
  // updates pictures.
  for (const NamedPictogram& n : panel) Save(RenderPictogram(n.draw, 32), n.name);

  // The browse buttons of the directories page: up and pressed.
  Save(RenderPictogram([](QPainter& p) { DrawFolder(p, QColor(246, 206, 92)); }, 16), "browse-157.png");
  // The pressed browse image differs only by its darker folder colour.
  Save(RenderPictogram([](QPainter& p) { DrawFolder(p, QColor(214, 170, 60)); }, 16), "browse-156.png");

  // The wizard pages' pictures: analysing, the Packlet, configuring,
  // installing, the snapshot.
  const NamedPictogram wizard[] = {
      {"wizard-158.png", DrawAnalyze}, {"wizard-159.png", DrawPacklet}, {"wizard-160.png", DrawGear},
      {"wizard-161.png", DrawInstall}, {"wizard-162.png", DrawCamera},
  };
  for (const NamedPictogram& n : wizard) Save(DrawWizardPicture(n.draw), n.name);

  // Icons 128 and 129 are drawn at 64 pixels.
  Save(RenderPictogram(DrawAppIcon, 64), "icon-128.png");
  Save(RenderPictogram(DrawDocIcon, 64), "icon-129.png");
  // The desktop's icon sizes.
  for (int size : {16, 32, 48, 64, 128, 256})
    Save(RenderPictogram(DrawAppIcon, size), QString("sentrack-%1.png").arg(size));

  // 16 frames of 120 by 60, matching the Frames chunk DrawAnimation writes.
  Save(DrawAnimation(16, 120, 60), "animation-304.png");

  // The explorer tree's item images: 16 by 16 on white, which the tree
  // takes as transparent.
  const NamedTreeImage treeImages[] = {
      {141, DrawRegistryBlocks},
      {142, [](QPainter& p) { DrawDocument(p, QRectF(2.5, 1.5, 12, 16)); DrawBadge(p, true); }},
      {143, [](QPainter& p) { DrawRegistryBlocks(p); DrawBadge(p, true); }},
      {144, [](QPainter& p) { DrawRegistryBlocks(p); DrawBadge(p, false); }},
      {145, [](QPainter& p) { DrawDocument(p, QRectF(2.5, 1.5, 12, 16)); DrawBadge(p, false); }},
      {146, [](QPainter& p) { DrawDocument(p, QRectF(2, 1, 11, 14)); DrawDocument(p, QRectF(7, 5, 11, 14)); }},
      {147, DrawIniFile},
      {148, [](QPainter& p) { DrawBox(p, QRectF(2, 6, 16, 12), QColor(214, 170, 110), QColor(232, 196, 140)); }},
      {151, [](QPainter& p) { DrawFolder(p, QRectF(1.5, 6, 17, 11)); }},
      {152, [](QPainter& p) { DrawMagnifier(p, QPointF(8, 8), 5); }},
  };
  // The white fill makes the background opaque rather than transparent.
  for (const NamedTreeImage& t : treeImages)
    Save(RenderPictogram(t.draw, 16, Qt::white), QString("tree-%1.png").arg(t.id));

  // The background textures, numbered as the settings' texture table.
  Save(TextureWaves(), "texture-400.png");
  Save(TextureMotherboard(), "texture-401.png");
  // For each parameterized texture the seed equals the texture number, so textures that share a
  // recipe, such as 402 and 403, still get different noise.
  Save(TextureBolts(QColor(150, 156, 166), 402), "texture-402.png");
  Save(TextureBolts(QColor(96, 100, 110), 403), "texture-403.png");
  Save(TextureGrayPattern(), "texture-404.png");
  Save(TextureMazeDiagonal(), "texture-405.png");
  Save(TextureMazeGrid(), "texture-406.png");
  Save(TextureNoise(QColor(222, 212, 186), QColor(248, 242, 226), 407, 5, 0.7), "texture-407.png");
  Save(TextureNoise(QColor(226, 228, 232), QColor(252, 252, 252), 408, 5, 0.6), "texture-408.png");
  Save(TextureNoise(QColor(200, 186, 160), QColor(232, 220, 196), 409, 4, 0.9), "texture-409.png");
  Save(TextureRain(QColor(90, 110, 140), QColor(200, 220, 250, 170), 410), "texture-410.png");
  Save(TextureRain(QColor(60, 70, 90), QColor(170, 190, 220, 150), 411), "texture-411.png");
  Save(TextureSky(), "texture-412.png");
  Save(TextureWood(QColor(110, 64, 30), QColor(190, 130, 70), 413, 6), "texture-413.png");
  Save(TextureWood(QColor(150, 100, 50), QColor(226, 180, 120), 414, 9), "texture-414.png");
  Save(TextureWood(QColor(70, 40, 24), QColor(140, 90, 50), 415, 4), "texture-415.png");
  // Every image is attempted before the exit status reports whether any write failed.
  return g_failed ? 1 : 0;
}
