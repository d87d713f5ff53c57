// The filler types of the definition format.
#include "engine/filler.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "engine/caffe.pb.h"
#include "engine/check.h"
#include "engine/common.h"

namespace caffe {

namespace {

// Writes first values into parameter blobs, by a rule that GetFiller picks from the parameter's
// type name. Each filler keeps its own copy of the parameter, so it does not depend on the
// caller's object. The random ones draw through Caffe::WithRng and hold the generator's lock for
// the whole blob, so draws of other threads do not fall in between.
class ConstantFiller : public Filler {
 public:
  explicit ConstantFiller(const FillerParameter& p) : p_(p) {}
  void Fill(Blob<float>* blob) override {
    float* data = blob->mutable_cpu_data();
    for (int i = 0; i < blob->count(); ++i) data[i] = p_.value();
  }

 private:
  FillerParameter p_;
};

// Draws from min up to, but not including, max.
class UniformFiller : public Filler {
 public:
  explicit UniformFiller(const FillerParameter& p) : p_(p) {}
  void Fill(Blob<float>* blob) override {
    // The standard distribution requires min <= max, so this is checked before it is built.
    CHECK_LE_OR_THROW(p_.min(), p_.max()) << "uniform filler";
    float* data = blob->mutable_cpu_data();
    std::uniform_real_distribution<float> dist(p_.min(), p_.max());
    Caffe::WithRng([&](std::mt19937& rng) {
      for (int i = 0; i < blob->count(); ++i) data[i] = dist(rng);
    });
  }

 private:
  FillerParameter p_;
};

// Draws normally distributed values and, when sparse is not negative, sets a random share of them
// to zero.
class GaussianFiller : public Filler {
 public:
  explicit GaussianFiller(const FillerParameter& p) : p_(p) {}
  void Fill(Blob<float>* blob) override {
    CHECK_GE_OR_THROW(p_.std(), 0.f) << "gaussian filler";
    float* data = blob->mutable_cpu_data();
    const int count = blob->count();
    std::normal_distribution<float> dist(p_.mean(), p_.std());
    const int sparse = p_.sparse();
    // A sparse filler keeps about `sparse` non-zero weights per output.
    const float keep = (sparse >= 0 && blob->num() > 0 && count > 0)
                           ? float(sparse) * float(blob->num()) / float(count)
                           : 1.f;
    // With sparse 3, 10 outputs and 200 weights, keep is 3 * 10 / 200 = 0.15, about 3 of each
    // output's 20 weights. The clamp is needed because a probability must lie between 0 and 1.
    std::bernoulli_distribution bernoulli(std::min(1.f, std::max(0.f, keep)));
    Caffe::WithRng([&](std::mt19937& rng) {
      for (int i = 0; i < count; ++i) {
        data[i] = (p_.std() > 0.f) ? dist(rng) : p_.mean();
        // The choice is made for each weight by itself, so the number kept varies around the
        // target.
        if (sparse >= 0 && !bernoulli(rng)) data[i] = 0.f;
      }
    });
  }

 private:
  FillerParameter p_;
};

// Every output's weights are positive and sum to one.
class PositiveUnitballFiller : public Filler {
 public:
  explicit PositiveUnitballFiller(const FillerParameter& p) : p_(p) {}
  void Fill(Blob<float>* blob) override {
    float* data = blob->mutable_cpu_data();
    std::uniform_real_distribution<float> dist(0.f, 1.f);
    Caffe::WithRng([&](std::mt19937& rng) {
      for (int i = 0; i < blob->count(); ++i) data[i] = dist(rng);
    });
    const int num = blob->num();
    // Returns before the division by num below.
    if (num <= 0) return;
    const int dim = blob->count() / num;
    for (int n = 0; n < num; ++n) {
      float sum = 0;
      for (int d = 0; d < dim; ++d) sum += data[n * dim + d];
      // The sum test avoids dividing by zero when all draws of an output were 0; they then stay 0.
      for (int d = 0; d < dim && sum > 0; ++d) data[n * dim + d] /= sum;
    }
  }

 private:
  FillerParameter p_;
};

// Uniform in [-scale, scale] with scale = sqrt(3 / fan_in).
class XavierFiller : public Filler {
 public:
  explicit XavierFiller(const FillerParameter& p) : p_(p) {}
  void Fill(Blob<float>* blob) override {
    const int num = blob->num();
    // An empty blob has no fan_in to divide by.
    if (num <= 0 || blob->count() == 0) return;
    const float fan_in = float(blob->count() / num);
    // For 8 outputs and 216 weights, fan_in is 27 and scale is sqrt(3 / 27) = 1/3. A uniform range
    // of that width has variance 1 / fan_in.
    const float scale = std::sqrt(3.f / fan_in);
    std::uniform_real_distribution<float> dist(-scale, scale);
    float* data = blob->mutable_cpu_data();
    Caffe::WithRng([&](std::mt19937& rng) {
      for (int i = 0; i < blob->count(); ++i) data[i] = dist(rng);
    });
  }

 private:
  FillerParameter p_;
};

}  // namespace

// Names are compared exactly, including case.
std::unique_ptr<Filler> GetFiller(const FillerParameter& param) {
  const std::string& type = param.type();
  if (type == "constant") return std::make_unique<ConstantFiller>(param);
  if (type == "uniform") return std::make_unique<UniformFiller>(param);
  if (type == "gaussian") return std::make_unique<GaussianFiller>(param);
  if (type == "positive_unitball") return std::make_unique<PositiveUnitballFiller>(param);
  if (type == "xavier") return std::make_unique<XavierFiller>(param);
  FAIL_OR_THROW() << "Unknown filler name: " << type;
}

}  // namespace caffe
