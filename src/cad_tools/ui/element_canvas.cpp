#include "cad_tools/ui/element_canvas.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/element_delete_tool.h"
#include "cad_tools/ui/element_marks.h"
#include "cad_tools/ui/element_render.h"
#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "geometry/arc_geometry.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

// A picture drawn off the GUI thread for a view the layer's picture does
// not show: from a snapshot of what it draws, with the layer's turned-text
// stores lent to it. The layer drops it when the view or the data moves on.
struct PictureJob {
  std::vector<double> key;  // the raster key the picture carries (drawn at rest)
  SceneState view;
  QSize pixels;
  qreal ratio = 1.0;
  std::vector<TextImages> text_images;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  bool failed = false;  // set on the job's thread before `done`
  QImage image;         // set on the job's thread before `done`; none when stopped or failed
  std::unique_ptr<QThread> thread;
};

// The layer's view of the shared element records, and the picture of the last view.
struct ElementLayer;

// The canvases' element layers, for `finish_element_picture` (GUI thread only).
std::unordered_map<const DrawingWidget*, ElementLayer*>& element_layers() {
  static std::unordered_map<const DrawingWidget*, ElementLayer*> layers;
  return layers;
}

struct ElementLayer {
  explicit ElementLayer(const DrawingWidget& canvas) : owner(&canvas) { element_layers()[owner] = this; }
  ElementLayer(const ElementLayer&) = delete;
  ElementLayer& operator=(const ElementLayer&) = delete;
  const DrawingWidget* owner;
  std::uint64_t revision = 0;
  std::size_t size = 0;
  bool built = false;
  std::shared_ptr<const ElementScene> scene;
  LayerRaster raster;
  int bands = 0;  // the picture's bands drawn at once, once known
  // One store of turned texts per band: the bands draw at once.
  std::vector<TextImages> text_images;
  std::shared_ptr<PictureJob> job;
  bool draw_here = false;  // the next picture is drawn on the GUI thread
  // Jobs stopped but maybe not ended yet; waited for before the layer goes.
  std::vector<std::shared_ptr<PictureJob>> stopped_jobs;

  ~ElementLayer() {
    end_job();
    wait_stopped();
    element_layers().erase(owner);
  }

  void know_bands() {
    if (bands > 0 && text_images.size() == static_cast<std::size_t>(bands)) return;
    if (bands <= 0) bands = element_band_count();
    text_images.assign(static_cast<std::size_t>(bands),
                       TextImages(TextImages::kMaxSidePx, TextImages::kBudgetBytes / bands));
  }

  const ElementScene& scene_of(const PlanModel& model) {
    std::shared_ptr<const ElementRecordList> records = shared_element_records(model);
    if (!built || !scene || records != scene->records) {
      scene = std::make_shared<const ElementScene>(build_element_scene(std::move(records)));
      revision = model.revision(ModelList::draw_elements);
      size = model.draw_elements.size();
      built = true;
    }
    return *scene;
  }

  // Stops the job and waits for it: nothing then draws beside the GUI thread.
  void end_job() {
    if (!job) return;
    job->stop = true;
    job->thread->wait();
    text_images = std::move(job->text_images);
    job.reset();
  }
  void wait_stopped() {
    for (const std::shared_ptr<PictureJob>& j : stopped_jobs) j->thread->wait();
    stopped_jobs.clear();
  }
  // Stops the job without waiting; it ends on its own soon.
  void drop_job() {
    if (!job) return;
    job->stop = true;
    stopped_jobs.push_back(std::move(job));
    job.reset();
    stopped_jobs.erase(std::remove_if(stopped_jobs.begin(), stopped_jobs.end(),
                                      [](const std::shared_ptr<PictureJob>& j) { return j->thread->isFinished(); }),
                       stopped_jobs.end());
  }
  // A finished job's picture becomes the layer's picture.
  void take_finished_job() {
    if (!job || !job->done.load()) return;
    job->thread->wait();
    if (!job->image.isNull()) {
      raster.image = std::move(job->image);
      raster.key = job->key;
      raster.view = job->view;
      ++raster.draws;
    }
    // A picture that failed off the GUI thread is drawn on it next, where the failure is reported.
    draw_here = job->failed;
    text_images = std::move(job->text_images);
    job.reset();
  }

  void drop() {
    end_job();
    wait_stopped();
    built = false;
    scene.reset();
    raster.clear();
    for (TextImages& images : text_images) images.clear();
  }
};

// A cheap fingerprint of the selection for the picture's key: the picked
// stationing items are drawn red in it.
double selection_key(const DrawElementSet& selected) {
  std::uint64_t h = selected.size();
  for (const DrawElement* e : selected) h ^= reinterpret_cast<std::uintptr_t>(e) * 0x9E3779B97F4A7C15ull;
  return static_cast<double>(h >> 11);
}

DrawElementSet selection_of(DrawingWidget& canvas) {
  DrawElementSet set;
  if (!canvas.is_active(ToolMode::delete_draw_element_mode)) return set;
  if (const auto* tool = canvas.tool_as<ElementDeleteTool>(ToolMode::delete_draw_element_mode))
    for (const DrawElementPtr& e : tool->selection()) set.insert(e.get());
  return set;
}

bool same_view(const SceneState& a, const SceneState& b) {
  return a.valid == b.valid && a.scale == b.scale && a.offset_x == b.offset_x && a.offset_y == b.offset_y &&
         a.width == b.width && a.height == b.height && a.min_east == b.min_east && a.min_north == b.min_north;
}

// What a picture job draws, read on the GUI thread.
struct PictureInput {
  std::shared_ptr<const ElementScene> scene;
  DrawElementSet selected;
  QColor fill;
  WaterEdgeLayoutFn water_layout;
  bool dark = false;
  double survey_scale = 1000.0;
};

// The body of a picture job, on its own thread.
void draw_picture_job(PictureJob& job, int bands, const PictureInput& input) {
  PictureJob* raw = &job;
  QImage image(raw->pixels, QImage::Format_ARGB32_Premultiplied);
  raw->failed = image.isNull();
  if (raw->failed) return;
  image.setDevicePixelRatio(raw->ratio);
  image.fill(Qt::transparent);
  // The window's close asks the thread to stop; the flag is read often, the thread's ask now and then.
  auto stopped = [raw] {
    thread_local unsigned asks = 0;
    if (raw->stop.load(std::memory_order_relaxed)) return true;
    if (++asks % 256 != 0 || !raw->thread->isInterruptionRequested()) return false;
    raw->stop = true;
    return true;
  };
  const ElementPicture picture{input.scene.get(), input.dark,         input.survey_scale, &input.selected,
                               input.fill,        input.water_layout, &raw->text_images,  stopped};
  draw_element_picture(image, true, raw->view, picture, bands);
  // A picture stopped part way (no longer wanted, or the window closing) is not shown.
  if (!raw->stop && !raw->thread->isInterruptionRequested()) raw->image = std::move(image);
}

// Starts drawing the picture of `view` at rest off the GUI thread; the
// canvas is asked to paint again once it is done.
void start_picture_job(DrawingWidget& canvas, ElementLayer& layer, std::vector<double> key, const SceneState& view,
                       qreal ratio, PictureInput input) {
  auto job = std::make_shared<PictureJob>();
  job->key = std::move(key);
  job->view = view;
  job->ratio = ratio;
  job->pixels = QSize(view.width, view.height) * ratio;
  layer.know_bands();
  job->text_images = std::move(layer.text_images);
  PictureJob* raw = job.get();  // lives until its thread has ended: the layer waits for it
  const int bands = layer.bands;
  // Nothing may escape the thread (that would end the program): a failure
  // anywhere in it is a failed picture, drawn again on the GUI thread.
  job->thread.reset(QThread::create([raw, bands, input = std::move(input)] {
    try {
      draw_picture_job(*raw, bands, input);
    } catch (...) {
      raw->failed = true;
    }
    raw->done = true;
  }));
  QThread* thread = job->thread.get();
  QObject::connect(
      thread, &QThread::finished, &canvas, [c = &canvas] { c->update(); }, Qt::QueuedConnection);
  // Closing the window interrupts and waits for it with the canvas's other workers.
  canvas._active_threads.removeAll(QPointer<QThread>());
  canvas._active_threads.append(thread);
  layer.job = std::move(job);
  thread->start();
}

}  // namespace

bool finish_element_picture(DrawingWidget& canvas) {
  const auto it = element_layers().find(&canvas);
  if (it == element_layers().end() || !it->second->job) return false;
  it->second->job->thread->wait();
  return true;
}

std::optional<PickView> canvas_pick_view(DrawingWidget& canvas) {
  const std::optional<PointTransform> t = canvas.point_transform();
  if (!t) return std::nullopt;
  return pick_view_of(*t);
}

PickView pick_view_of(const PointTransform& t) {
  return PickView{t.scale, t.bounds.min_east, t.bounds.min_north, kScenePaddingPx + t.offset_x,
                  t.height - kScenePaddingPx - t.offset_y};
}

DrawElementPtr pick_element_at(DrawingWidget& canvas, const QPoint& screen) {
  const PlanModel& model = canvas.app().model();
  if (model.draw_elements.empty()) return nullptr;
  const std::optional<PickView> view = canvas_pick_view(canvas);
  if (!view) return nullptr;
  return pick_draw_element(*shared_element_records(model), *view, {double(screen.x()), double(screen.y())},
                           canvas.survey_scale_number() / 1000.0, water_edge_ratios(canvas));
}

void install_element_canvas(DrawingWidget& canvas) {
  auto layer = std::make_shared<ElementLayer>(canvas);

  canvas.hooks.layer(PaintStep::draw_elements) = [&canvas, layer](const PaintContext& ctx) {
    const PlanModel& model = canvas.app().model();
    if (!ctx.state.valid || !canvas._is_layer_visible(QStringLiteral("action_draw")) || model.draw_elements.empty())
      return;
    const ElementScene& scene = layer->scene_of(model);
    DrawElementSet selected = selection_of(canvas);
    // The composite marks go into the same picture, over the elements: the
    // fill of the water-edge rings and the face's ratios are part of its key.
    const QColor fill = canvas._get_fill_color();
    const FontRatios ratios = water_edge_ratios(canvas).value_or(FontRatios{});
    // The water-edge layout as `water_edge_on_canvas` makes it, from values
    // read here: the picture is drawn off the GUI thread.
    const double scale_number = canvas.survey_scale_number();
    const WaterEdgeLayoutFn water_layout = [scale_number, ratios](const Json& data) {
      return water_edge_layout_from_data(data, scale_number, ratios);
    };
    std::vector<double> key = {double(layer->revision), double(layer->size), ctx.survey_scale, ctx.dark ? 1.0 : 0.0,
                               selection_key(selected), double(fill.rgba()), ratios.ascent,    ratios.descent};
    const qreal ratio = canvas.devicePixelRatioF();
    const QSize pixels = QSize(ctx.state.width, ctx.state.height) * ratio;
    layer->take_finished_job();
    std::vector<double> at_rest = key;
    at_rest.push_back(1.0);
    LayerRaster& raster = layer->raster;
    const bool shown = raster.key == at_rest && raster.drawn_at(ctx.state) && raster.image.size() == pixels;
    auto render = [&](QPainter& p, const SceneState& state) {
      // Drawn here: no job may draw the same scene meanwhile.
      layer->end_job();
      layer->wait_stopped();
      layer->know_bands();
      layer->draw_here = false;
      // The raster's painter draws nothing itself: the picture is drawn
      // through painters of its own over the raster's pixels.
      auto* image = dynamic_cast<QImage*>(p.device());
      if (!image) throw std::logic_error("the element picture is drawn into an image");
      const ElementPicture picture{&scene, ctx.dark,     ctx.survey_scale,    &selected,
                                   fill,   water_layout, &layer->text_images, {}};
      draw_element_picture(*image, p.testRenderHint(QPainter::Antialiasing), state, picture, layer->bands);
    };
    // At rest after a move over the same data, the picture of the new view
    // is drawn off the GUI thread; the last one is shown shifted meanwhile,
    // as while the view moved.
    if (!shown && !ctx.interacting && raster.shows(key) && raster.view.valid && !canvas._closing && !layer->draw_here) {
      const PictureJob* job = layer->job.get();
      const bool wanted =
          job && job->key == at_rest && job->pixels == pixels && job->ratio == ratio && same_view(job->view, ctx.state);
      if (!wanted) {
        layer->drop_job();
        start_picture_job(canvas, *layer, at_rest, ctx.state, ratio,
                          PictureInput{layer->scene, selected, fill, water_layout, ctx.dark, ctx.survey_scale});
      }
      const PaintContext moving{ctx.painter, ctx.state, ctx.dark, true, ctx.survey_scale, ctx.bounds};
      draw_layer_raster(raster, std::move(key), moving, ratio, render);
      return;
    }
    layer->drop_job();
    draw_layer_raster(raster, std::move(key), ctx, ratio, render);
  };

  canvas.hooks.layer(PaintStep::closed_polyline_fills) = [&canvas, layer](const PaintContext& ctx) {
    const PlanModel& model = canvas.app().model();
    if (!canvas._is_layer_visible(QStringLiteral("action_draw")) || model.draw_elements.empty()) return;
    const std::optional<PointTransform> transform = canvas.point_transform();
    if (!transform) return;
    const ElementScene& scene = layer->scene_of(model);
    render_element_fills(ctx.painter, *transform, scene, canvas._get_fill_color(),
                         QRectF(0, 0, ctx.state.width, ctx.state.height));
  };

  canvas.hooks.find_nearest_draw_element = [&canvas](const QPoint& screen) -> const DrawElement* {
    return pick_element_at(canvas, screen).get();
  };
  canvas.hooks.on_invalidate.push_back([layer] { layer->drop(); });
}

}  // namespace karvel
