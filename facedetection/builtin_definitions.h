// The four network definitions of the built-in cascade, as definition text: the scanning stage, the
// two rescoring stages and the calibration network. The engine's tests run the same texts.
#pragma once

namespace tovalib {

// Fully convolutional, so the same weights serve any input large enough for one window. With
// Caffe's round-up pooling, a side of 384 becomes 382 after conv1, 191 after pool1 and 63 after
// fc4-conv, giving 2 x 63 x 63 probabilities; a side of 12 gives 10, 5 and then a single cell.
// Neighbouring cells lie 2 * 3 = 6 input pixels apart. conv1 must stay the first layer and keep
// group 1, or checkFirstStage rejects the network. Layer names are the keys by which
// netWithWeights finds the weights, so renaming a layer here without the weight file makes loading
// fail.
inline constexpr const char* kStage1Definition = R"def(name: "900.175"
input: "data"
input_dim: 1
input_dim: 3
input_dim: 384
input_dim: 384
layers {
  name: "conv1"
  type: CONVOLUTION
  bottom: "data"
  top: "conv1"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 16
    pad: 0
    kernel_size: 3
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 0.0001
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "pool1"
  type: POOLING
  bottom: "conv1"
  top: "pool1"
  pooling_param {
    pool: MAX
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "pool1_neuron"
  type: RELU
  bottom: "pool1"
  top: "pool1"
}
layers {
  name: "fc4-conv"
  type: CONVOLUTION
  bottom: "pool1"
  top: "fc4-conv"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 16
    pad: 0
    kernel_size: 5
    group: 1
    stride: 3
    weight_filler {
      type: "gaussian"
      std: 0.0001
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "fc4_neuron"
  type: RELU
  bottom: "fc4-conv"
  top: "fc4-conv"
}
layers {
  name: "fcf-conv"
  type: CONVOLUTION
  bottom: "fc4-conv"
  top: "fcf-conv"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 2
    pad: 0
    kernel_size: 1
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 0.0001
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "probs"
  type: SOFTMAX
  bottom: "fcf-conv"
  top: "probs"
}
)def";

// Two branches look at the same 24 x 24 input. The x32 branch goes from 24 to 20 to 10, so 32 * 10
// * 10 = 3200 values feed its 64 outputs. The x16 branch first averages the input down to 12, then
// goes to 10 and 5, so 16 * 5 * 5 = 400 values feed its 16 outputs. The concat gives fcf 16 + 64 =
// 80 values; its bottoms must keep this order, because the fcf weights belong to positions. The
// inner products fix the input size, and the stage's mean needs at least 3 * 24 * 24 = 1728
// values.
inline constexpr const char* kStage2Definition = R"def(name: "200.654"
input: "data"
input_dim: 1
input_dim: 3
input_dim: 24
input_dim: 24
layers {
  name: "x32-conv1"
  type: CONVOLUTION
  bottom: "data"
  top: "x32-conv1"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 32
    pad: 0
    kernel_size: 5
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 1e-05
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x32-pool1"
  type: POOLING
  bottom: "x32-conv1"
  top: "x32-pool1"
  pooling_param {
    pool: MAX
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x32-pool1_neuron"
  type: RELU
  bottom: "x32-pool1"
  top: "x32-pool1"
}
layers {
  name: "x16-data"
  type: POOLING
  bottom: "data"
  top: "x16-data"
  pooling_param {
    pool: AVE
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x16-conv1"
  type: CONVOLUTION
  bottom: "x16-data"
  top: "x16-conv1"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 16
    pad: 0
    kernel_size: 3
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 0.0001
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x16-pool1"
  type: POOLING
  bottom: "x16-conv1"
  top: "x16-pool1"
  pooling_param {
    pool: MAX
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x16-pool1_neuron"
  type: RELU
  bottom: "x16-pool1"
  top: "x16-pool1"
}
layers {
  name: "x16-fc4"
  type: INNER_PRODUCT
  bottom: "x16-pool1"
  top: "x16-fc4"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 16
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x16-fc4_neuron"
  type: RELU
  bottom: "x16-fc4"
  top: "x16-fc4"
}
layers {
  name: "x32-fc4"
  type: INNER_PRODUCT
  bottom: "x32-pool1"
  top: "x32-fc4"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 64
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x32-fc4_neuron"
  type: RELU
  bottom: "x32-fc4"
  top: "x32-fc4"
}
layers {
  name: "x16-fc4_x32-fc4"
  type: CONCAT
  bottom: "x16-fc4"
  bottom: "x32-fc4"
  top: "x16-fc4_x32-fc4"
}
layers {
  name: "fcf"
  type: INNER_PRODUCT
  bottom: "x16-fc4_x32-fc4"
  top: "fcf"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 2
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "probs"
  type: SOFTMAX
  bottom: "fcf"
  top: "probs"
}
)def";

// Three branches share a 48 x 48 input, halved by average pooling to 24 for x32 and again to 12
// for x16. The x64 branch runs 48, 44, 22, 18, 9, so 64 * 9 * 9 = 5184 values feed its 256
// outputs; the other two end in 64 and 16 outputs. The concat therefore holds 16 + 64 + 256 = 336
// values, in the order the fcf weights expect. Only x64 has a second convolution and response
// normalisation, and there the first RELU comes before the pooling. The mean needs at least 3 * 48
// * 48 = 6912 values.
inline constexpr const char* kStage3Definition = R"def(name: "100.113"
input: "data"
input_dim: 1
input_dim: 3
input_dim: 48
input_dim: 48
layers {
  name: "x32-data"
  type: POOLING
  bottom: "data"
  top: "x32-data"
  pooling_param {
    pool: AVE
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x16-data"
  type: POOLING
  bottom: "x32-data"
  top: "x16-data"
  pooling_param {
    pool: AVE
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x64-conv1"
  type: CONVOLUTION
  bottom: "data"
  top: "x64-conv1"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 64
    pad: 0
    kernel_size: 5
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 0.0001
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x64-conv1_neuron"
  type: RELU
  bottom: "x64-conv1"
  top: "x64-conv1"
}
layers {
  name: "x64-pool1"
  type: POOLING
  bottom: "x64-conv1"
  top: "x64-pool1"
  pooling_param {
    pool: MAX
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x64-rnorm1"
  type: LRN
  bottom: "x64-pool1"
  top: "x64-rnorm1"
  lrn_param {
    local_size: 9
    alpha: 0.001
    beta: 0.75
  }
}
layers {
  name: "x64-conv2"
  type: CONVOLUTION
  bottom: "x64-rnorm1"
  top: "x64-conv2"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 64
    pad: 0
    kernel_size: 5
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x64-conv2_neuron"
  type: RELU
  bottom: "x64-conv2"
  top: "x64-conv2"
}
layers {
  name: "x64-rnorm2"
  type: LRN
  bottom: "x64-conv2"
  top: "x64-rnorm2"
  lrn_param {
    local_size: 9
    alpha: 0.001
    beta: 0.75
  }
}
layers {
  name: "x64-pool2"
  type: POOLING
  bottom: "x64-rnorm2"
  top: "x64-pool2"
  pooling_param {
    pool: MAX
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x64-fc4"
  type: INNER_PRODUCT
  bottom: "x64-pool2"
  top: "x64-fc4"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 256
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x64-fc4_neuron"
  type: RELU
  bottom: "x64-fc4"
  top: "x64-fc4"
}
layers {
  name: "x32-conv1"
  type: CONVOLUTION
  bottom: "x32-data"
  top: "x32-conv1"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 32
    pad: 0
    kernel_size: 5
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 1e-05
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x32-pool1"
  type: POOLING
  bottom: "x32-conv1"
  top: "x32-pool1"
  pooling_param {
    pool: MAX
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x32-pool1_neuron"
  type: RELU
  bottom: "x32-pool1"
  top: "x32-pool1"
}
layers {
  name: "x16-conv1"
  type: CONVOLUTION
  bottom: "x16-data"
  top: "x16-conv1"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 16
    pad: 0
    kernel_size: 3
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 0.0001
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x16-pool1"
  type: POOLING
  bottom: "x16-conv1"
  top: "x16-pool1"
  pooling_param {
    pool: MAX
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x16-pool1_neuron"
  type: RELU
  bottom: "x16-pool1"
  top: "x16-pool1"
}
layers {
  name: "x16-fc4"
  type: INNER_PRODUCT
  bottom: "x16-pool1"
  top: "x16-fc4"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 16
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x16-fc4_neuron"
  type: RELU
  bottom: "x16-fc4"
  top: "x16-fc4"
}
layers {
  name: "x32-fc4"
  type: INNER_PRODUCT
  bottom: "x32-pool1"
  top: "x32-fc4"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 64
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x32-fc4_neuron"
  type: RELU
  bottom: "x32-fc4"
  top: "x32-fc4"
}
layers {
  name: "x16-fc4_x32-fc4_x64-fc4"
  type: CONCAT
  bottom: "x16-fc4"
  bottom: "x32-fc4"
  bottom: "x64-fc4"
  top: "x16-fc4_x32-fc4_x64-fc4"
}
layers {
  name: "fcf"
  type: INNER_PRODUCT
  bottom: "x16-fc4_x32-fc4_x64-fc4"
  top: "fcf"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 2
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "probs"
  type: SOFTMAX
  bottom: "fcf"
  top: "probs"
}
)def";

// A single branch takes 24 to 20 to 10, so 32 * 10 * 10 = 3200 values feed 64 outputs and then 19
// classes. Unlike the other networks' two outputs, each class here stands for one shift and scale
// pattern, matched by position. checkCalibrationStage accepts from 1 to 19 patterns for this
// network, so changing num_output of fcf needs matching weights and a pattern list that still
// fits. The softmax makes the 19 values sum to 1. As in the other texts, the fillers only set
// starting values, which the weight file replaces, and blobs_lr and weight_decay matter only for
// training.
inline constexpr const char* kCalibrationDefinition = R"def(name: "200.79"
input: "data"
input_dim: 1
input_dim: 3
input_dim: 24
input_dim: 24
layers {
  name: "x28-conv1"
  type: CONVOLUTION
  bottom: "data"
  top: "x28-conv1"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  convolution_param {
    num_output: 32
    pad: 0
    kernel_size: 5
    group: 1
    stride: 1
    weight_filler {
      type: "gaussian"
      std: 1e-05
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x28-pool1"
  type: POOLING
  bottom: "x28-conv1"
  top: "x28-pool1"
  pooling_param {
    pool: MAX
    kernel_size: 3
    stride: 2
  }
}
layers {
  name: "x28-pool1_neuron"
  type: RELU
  bottom: "x28-pool1"
  top: "x28-pool1"
}
layers {
  name: "x28-fc4"
  type: INNER_PRODUCT
  bottom: "x28-pool1"
  top: "x28-fc4"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 64
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "x28-fc4_neuron"
  type: RELU
  bottom: "x28-fc4"
  top: "x28-fc4"
}
layers {
  name: "fcf"
  type: INNER_PRODUCT
  bottom: "x28-fc4"
  top: "fcf"
  blobs_lr: 1
  blobs_lr: 2
  weight_decay: 1
  weight_decay: 0
  inner_product_param {
    num_output: 19
    weight_filler {
      type: "gaussian"
      std: 0.01
    }
    bias_filler {
      type: "constant"
      value: 0
    }
  }
}
layers {
  name: "probs"
  type: SOFTMAX
  bottom: "fcf"
  top: "probs"
}
)def";

}  // namespace tovalib
