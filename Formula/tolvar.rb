# Builds tolvar from the commit checked out here:
#   brew install --build-from-source ./Formula/tolvar.rb
# or, with a Homebrew that takes formulae only from taps, from the checkout as a tap:
#   brew tap mirq/tolvar "$PWD" && brew install --build-from-source mirq/tolvar/tolvar
class Tolvar < Formula
  desc "MIRQ tolvar monorepo toolkit: Forgejo Actions runs, tasks and logs"
  homepage "https://forgejo.example.com/orvanel/tolvar"
  url "file://#{File.expand_path("..", __dir__)}", using: :git
  version "0.1.0" # as in project() of CMakeLists.txt

  depends_on "cmake" => :build
  depends_on "nlohmann-json" => :build
  depends_on "pkgconf" => :build
  depends_on "curl"
  depends_on "uriparser"
  depends_on "yaml-cpp"
  depends_on "zstd" # `tolvar ci logs --logs` runs it

  def install
    system "cmake", "-S", ".", "-B", "build", "-DTOLVAR_BUILD_TESTS=OFF",
           "-DCURL_ROOT=#{Formula["curl"].opt_prefix}", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
    # zsh's and fish's scripts are already in Homebrew's places; bash's goes to its own.
    bash_completion.install share/"bash-completion/completions/tolvar"
  end

  test do
    assert_match "MIRQ tolvar monorepo toolkit", shell_output("#{bin}/tolvar --help")
    # Without a token the logs command stops before it reaches any network.
    ENV.delete "FORGEJO_TOKEN"
    assert_match "no token found", shell_output("#{bin}/tolvar ci logs 2>&1", 1)
    assert_match "__complete", shell_output("#{bin}/tolvar completion zsh")
    assert_path_exists bash_completion/"tolvar"
    assert_path_exists zsh_completion/"_tolvar"
    assert_path_exists fish_completion/"tolvar.fish"
    assert_path_exists man1/"tolvar-ci-logs.1"
  end
end
