/*
 * Keeps label captions readable when Verdana is asked for but a font with narrower spaces is drawn
 * instead. make_captions_readable puts a SpacedCaption filter on the main window's plain labels.
 * The filter repaints the caption word by word with spaces widened to Verdana's advance, whenever
 * draws_spaced_caption finds that this changes anything. For three row captions it also places
 * each word just before a given control. The filter is found again among a label's direct children
 * by its object name, which is how anchored_caption_words reports where those words went.
 */
#include "form/readable_fonts.h"

#include "ui_frm_main.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace {

// Verdana's space advance: 720 of its 2048 units per em.
constexpr qreal verdana_space_em = 720.0 / 2048.0;

bool is_verdana(const QString &family)
{
    return family.compare(u"Verdana", Qt::CaseInsensitive) == 0;
}

// Paints a label's caption word by word, each space as wide as caption_space() says, with the
// label's font, colour and alignment. Installed only on labels that paint nothing else.
class SpacedCaption : public QObject
{
public:
    // Parented to the label, so it is deleted with it. The object name is what the lookups by
    // SpacedCaption::name find.
    explicit SpacedCaption(QLabel *label)
        : QObject(label)
        , label_(label)
    {
        setObjectName(QLatin1StringView(name));
    }

    static constexpr const char *name = "spaced_caption";

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every other event, and paints of other objects, pass through untouched.
        if (watched != label_ || event->type() != QEvent::Paint)
            return false;
        // Anchored painting holds only while the caption has exactly as many words as anchors.
        // With any other word count it falls back to spaced painting, or to QLabel's own painting.
        // Returning true keeps QLabel from drawing the text a second time.
        if (!anchors_.isEmpty()
            && label_->text().split(u' ', Qt::SkipEmptyParts).size() == anchors_.size())
            paint_anchored();
        else if (draws_spaced_caption(label_))
            paint();
        else
            return false;
        return true;
    }

    // Each word of the caption stands just before the control of the same place in anchors,
    // with at least gap pixels between it and the controls on either side.
    void anchor_words(const QList<QWidget *> &anchors) { anchors_ = anchors; }

    QList<QRectF> anchored_words() const
    {
        QList<QRectF> out;
        const QFont font = label_->font();
        const QFontMetricsF fm(font);
        // Four pixels at 96 dpi, scaled with the screen: at 144 dpi the gap is 6.
        const qreal gap = 4.0 * label_->logicalDpiX() / 96.0;
        const QStringList words = label_->text().split(u' ', Qt::SkipEmptyParts);
        const QRectF r = label_->contentsRect();
        const qreal baseline_height = fm.height();
        const qreal top = r.top() + (r.height() - baseline_height) / 2;
        qreal previous_right = r.left() - gap;
        for (qsizetype i = 0; i < words.size() && i < anchors_.size(); ++i) {
            const QWidget *anchor = anchors_.at(i);
            const qreal width = fm.horizontalAdvance(words.at(i));
            // The anchor's left edge in the label's coordinates (they share a parent).
            const qreal before = anchor->x() - label_->x();
            // With the anchor's left edge at 200, a gap of 4 and a word 50 wide, x is 146, so the
            // word ends at 196, four pixels before the anchor.
            qreal x = before - gap - width;
            // Too close to what stands before it: in the middle of the room between the two.
            if (x < previous_right + gap)
                x = previous_right + (before - previous_right - width) / 2;
            out.append(QRectF(x, top, width, baseline_height));
            // The next word is measured from this anchor's right edge, not from this word's end.
            previous_right = anchor->x() - label_->x() + anchor->width();
        }
        return out;
    }

private:
    void paint_anchored() const
    {
        const QFont font = label_->font();
        const QFontMetricsF fm(font);
        const QStringList words = label_->text().split(u' ', Qt::SkipEmptyParts);
        const QList<QRectF> boxes = anchored_words();
        QPainter painter(label_);
        painter.setFont(font);
        painter.setPen(label_->palette().color(label_->foregroundRole()));
        // Words placed beyond the label's contents are clipped.
        painter.setClipRect(label_->contentsRect());
        for (qsizetype i = 0; i < boxes.size(); ++i)
            painter.drawText(
                QPointF(boxes.at(i).left(), boxes.at(i).top() + fm.ascent()), words.at(i));
    }

    void paint() const
    {
        const QFont font = label_->font();
        const QFontMetricsF fm(font);
        const QString text = label_->text();
        const qreal space = caption_space(font);
        qreal width = 0;
        // Each space counts as the widened space and each word as its own advance, the same steps
        // the drawing loop below moves x by, so the alignment places the whole painted run.
        for (const QChar c : text)
            width += c == u' ' ? space : 0;
        for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
            width += fm.horizontalAdvance(word);

        const int m = label_->margin();
        const QRectF r = QRectF(label_->contentsRect()).adjusted(m, m, -m, -m);
        const Qt::Alignment a
            = QStyle::visualAlignment(label_->layoutDirection(), label_->alignment());
        qreal x = r.left();
        if (a & Qt::AlignRight)
            x = r.right() + 1 - width;
        else if (a & Qt::AlignHCenter)
            x = r.left() + (r.width() - width) / 2;
        // Vertical centring is the default; a top or bottom alignment replaces it.
        qreal baseline = r.top() + (r.height() - fm.height()) / 2 + fm.ascent();
        if (a & Qt::AlignTop)
            baseline = r.top() + fm.ascent();
        else if (a & Qt::AlignBottom)
            baseline = r.bottom() + 1 - fm.descent();

        QPainter painter(label_);
        painter.setFont(font);
        painter.setPen(label_->palette().color(label_->foregroundRole()));
        painter.setClipRect(r);
        qsizetype i = 0;
        // Runs of spaces each add one widened space, so doubled spaces stay visible. Each word is
        // drawn at x, and x then advances by the word's width.
        while (i < text.size()) {
            if (text.at(i) == u' ') {
                x += space;
                ++i;
                continue;
            }
            qsizetype end = text.indexOf(u' ', i);
            if (end < 0)
                end = text.size();
            const QString word = text.mid(i, end - i);
            painter.drawText(QPointF(x, baseline), word);
            x += fm.horizontalAdvance(word);
            i = end;
        }
    }

    QLabel *label_;
    QList<QWidget *> anchors_;
};

} // namespace

QFont command_box_font()
{
    // The families are tried in order. The TypeWriter hint and the fixed pitch steer the fallback
    // toward a monospaced font when none of them is installed.
    QFont font;
    font.setFamilies({ QStringLiteral("DotumChe"), QStringLiteral("NanumGothicCoding"),
        QStringLiteral("DejaVu Sans Mono") });
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(12);
    return font;
}

// The result differs from the font's own space only when Verdana is asked for but another family
// is drawn. For example, with a 16 px substitute whose space is 4 px, 720/2048 × 16 = 5.625 is
// returned. If the substitute's space is already wider, its own width is kept.
qreal caption_space(const QFont &font)
{
    const qreal own = QFontMetricsF(font).horizontalAdvance(u' ');
    if (!is_verdana(font.families().value(0)))
        return own;
    const QFontInfo info(font);
    if (is_verdana(info.family()))
        return own;
    return qMax(own, verdana_space_em * info.pixelSize());
}

bool draws_spaced_caption(const QLabel *label)
{
    // Only labels that carry the filter, show one line of plain text with a space in it, and have
    // no pixmap are candidates.
    if (!label->findChild<QObject *>(
            QLatin1StringView(SpacedCaption::name), Qt::FindDirectChildrenOnly))
        return false;
    const QString text = label->text();
    if (!text.contains(u' ') || !label->pixmap().isNull() || label->wordWrap()
        || label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return false;
    const QFont font = label->font();
    // When Verdana itself is drawn, caption_space equals the font's own space, so this is false
    // and QLabel paints as usual.
    return caption_space(font) > QFontMetricsF(font).horizontalAdvance(u' ');
}

void make_captions_readable(Ui::frm_main *ui, QWidget *window)
{
    // Polishing first lets the style settle frames and backgrounds before they are read below.
    window->ensurePolished();
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // The version boxes paint a grey ground of their own; every other label only its text.
        // The line's label shows the system's words, cut to fit by the font's own spaces.
        if (label == ui->lab_fw_ver_tx || label == ui->lab_fw_ver_rx || label == ui->lab_line)
            continue;
        // SpacedCaption paints only text, so it goes only on frameless labels that fill no
        // background of their own.
        if (label->frameShape() == QFrame::NoFrame && !label->autoFillBackground())
            label->installEventFilter(new SpacedCaption(label));
    }
    // lab_info is anchored to cmd_info and both version boxes, so it is kept beneath lab_fw_ver_tx
    // and lets mouse events pass through to what lies under it.
    ui->lab_info->stackUnder(ui->lab_fw_ver_tx);
    ui->lab_info->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Captions that run along a row of lists and buttons: each word just before what it names.
    const struct
    {
        QLabel *label;
        QList<QWidget *> anchors;
    } rows[] = { { ui->lab_pic1, { ui->cbo_pic_bri, ui->cbo_pic_con, ui->cbo_pic_sat } },
        { ui->lab_pic2, { ui->cbo_pic_sha, ui->cbo_pic_hue } },
        { ui->lab_info, { ui->cmd_info, ui->lab_fw_ver_tx, ui->lab_fw_ver_rx } } };
    for (const auto &row : rows) {
        // The filter installed in the loop above is reused; labels that loop skipped get a new one
        // here.
        auto *caption = row.label->findChild<SpacedCaption *>(
            QLatin1StringView(SpacedCaption::name), Qt::FindDirectChildrenOnly);
        if (!caption) {
            caption = new SpacedCaption(row.label);
            row.label->installEventFilter(caption);
        }
        caption->anchor_words(row.anchors);
    }
}

QList<QRectF> anchored_caption_words(const QLabel *label)
{
    const auto *caption = label->findChild<SpacedCaption *>(
        QLatin1StringView(SpacedCaption::name), Qt::FindDirectChildrenOnly);
    // A label without the filter yields an empty list.
    return caption ? caption->anchored_words() : QList<QRectF>();
}
