import sys

from noctavel_batch.cli import main

if __name__ == "__main__":
    sys.exit(main())
