import GrpcTester from './grpc/GrpcTester';

export default function GrpcTesterPage() {
  return (
    <div className="grpc-tester-page h-full">
      <GrpcTester mode="standalone" />
    </div>
  );
}
